// An HTTPS server inside the test process, for tests whose answers change from case to case (the
// update check's manifests and packages). Tests that need fixed answers from either system use the
// node servers of loopback-servers.mjs instead.
#pragma once

#include <httplib.h>  // with TLS: its pkg-config flags define CPPHTTPLIB_OPENSSL_SUPPORT

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace obrin::test {

// A self-signed certificate for 127.0.0.1, made once per test process with openssl; only
// clients given it as their authority trust it.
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

}  // namespace obrin::test
