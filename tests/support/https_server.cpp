/*
 * Runs a TLS server on a loopback port inside the test process, using a throwaway certificate made
 * by openssl. start() binds, listens on a background thread and returns once the server is
 * running; the destructor releases waiting handlers, stops the server and joins the thread.
 */
#include "support/https_server.h"

#include <chrono>
#include <stdexcept>

#include "support/isolated_home.h"
#include "support/run_program.h"

namespace obrin::test {

const TestCertificate& test_certificate() {
  // The static's initialiser runs once even with concurrent callers; if it throws, the next call
  // tries again.
  static const TestCertificate cert = [] {
    const auto dir = isolated_home() / "tls";
    std::filesystem::create_directories(dir);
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
  // Binding happens on the caller's thread, so base_url() has the real port when start() returns.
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
  // The predicate covers a stop that came before the wait; 30 seconds is the upper limit.
  stopping_changed_.wait_for(guard, std::chrono::seconds(30), [this] { return stopping_; });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard guard(lock_);
    // Set before stop() and join(), because a handler still waiting would hold up the listening
    // thread's exit.
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace obrin::test
