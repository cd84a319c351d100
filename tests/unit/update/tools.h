// Test helpers for the update tests: running real tools (minisign, openssl), a test
// certificate authority, and HTTPS servers on loopback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <httplib.h>  // with TLS: its pkg-config flags define CPPHTTPLIB_OPENSSL_SUPPORT
#endif

namespace obrin::test {

// Runs a program with arguments (no shell); stdin and stdout are /dev/null, stderr goes to the test's
// log. Answers the exit status (-1 when it could not start or was killed).
int run_program(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);  // throws on bad input

// A fresh folder under the test's temporary home.
std::filesystem::path fresh_folder(const std::string& name);

// A key pair made by the real minisign tool; the secret lives only in the test's temporary home.
struct MinisignKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string pubkey_setting() const { return base64(read_file(public_file)); }
};
MinisignKey make_minisign_key(const std::string& name);

// Signs the file with minisign; legacy gives an "Ed" signature over the bytes, otherwise
// "ED" over their digest. Answers the text of the .sig file (the manifest carries its base64).
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy = false);

#ifndef _WIN32
// The Windows build has no TLS for its test servers; its minisign keys and signatures are the
// real tool's, made on the build machine (tests/windows/make-signature-fixtures).

// A self-signed certificate for 127.0.0.1, made once per test process with openssl; only
// clients given ca_bundle() trust it.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
const TestCertificate& test_certificate();

// An HTTPS server on 127.0.0.1 at a free port, serving until it goes out of scope. Routes are
// added before start().
class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  httplib::SSLServer& routes() { return server_; }
  void start();
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // For handlers that must hang: waits until the server is being stopped.
  void wait_until_stopping();

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
};

#endif

}  // namespace obrin::test
