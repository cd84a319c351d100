#include "update_fixture.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace obrin::bench {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

void need(int status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + " failed");
}

UpdateFixture make() {
  UpdateFixture f;
  std::string tmpl = (std::filesystem::temp_directory_path() / "obrin-bench-update-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  f.folder = tmpl;
  static std::filesystem::path to_remove;
  to_remove = f.folder;
  std::atexit([] { std::filesystem::remove_all(to_remove); });

  const char* mib = std::getenv("OBRIN_BENCH_INSTALLER_MIB");
  f.installer_bytes = static_cast<std::size_t>(mib ? std::atoi(mib) : 200) << 20;
  f.installer = f.folder / "installer.exe";
  {
    std::ofstream out(f.installer, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::size_t written = 0; written < f.installer_bytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }

  f.public_file = f.folder / "key.pub";
  const auto secret = f.folder / "key.sec";
  need(run_program({"minisign", "-G", "-W", "-p", f.public_file.string(), "-s", secret.string()}), "minisign -G");
  f.prehashed_sig = f.folder / "installer.exe.minisig";
  f.legacy_sig = f.folder / "installer.exe.legacy.minisig";
  need(run_program({"minisign", "-S", "-s", secret.string(), "-m", f.installer.string(), "-x", f.prehashed_sig.string(),
                    "-t", "version:0.2.0"}),
       "minisign -S");
  need(run_program({"minisign", "-S", "-l", "-s", secret.string(), "-m", f.installer.string(), "-x",
                    f.legacy_sig.string(), "-t", "version:0.2.0"}),
       "minisign -S -l");
  std::filesystem::remove(secret);
  f.pubkey_setting = base64(read_file(f.public_file));
  f.prehashed_setting = base64(read_file(f.prehashed_sig));
  f.legacy_setting = base64(read_file(f.legacy_sig));

  f.cert = f.folder / "cert.pem";
  f.key = f.folder / "key.pem";
  need(run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    f.key.string(), "-out", f.cert.string()}),
       "openssl req");
  return f;
}

}  // namespace

const UpdateFixture& update_fixture() {
  static const UpdateFixture fixture = make();
  return fixture;
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace obrin::bench
