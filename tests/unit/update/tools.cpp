#include "tools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>


extern char** environ;

namespace obrin::test {

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // tools chatter on stdout
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey make_minisign_key(const std::string& name) {
  const auto dir = fresh_folder("key-" + name);
  MinisignKey key{dir / "key.pub", dir / "key.sec"};
  if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()}) != 0)
    throw std::runtime_error("minisign -G failed");
  return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) {
  const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x", sig, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

const TestCertificate& test_certificate() {
  static const TestCertificate cert = [] {
    const auto dir = fresh_folder("tls");
    TestCertificate c{dir / "cert.pem", dir / "key.pem"};
    const int rc = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1", "-keyout", c.key.string(), "-out", c.cert.string()});
    if (rc != 0) throw std::runtime_error("openssl req failed");
    return c;
  }();
  return cert;
}

HttpsServer::HttpsServer() : server_(test_certificate().cert.c_str(), test_certificate().key.c_str()) {}

void HttpsServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void HttpsServer::wait_until_stopping() {
  std::unique_lock guard(lock_);
  stopping_changed_.wait_for(guard, std::chrono::seconds(30), [this] { return stopping_; });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace obrin::test
