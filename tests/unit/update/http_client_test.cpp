// The HTTP client against real HTTPS servers on loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/http.h"
#include "tools.h"

namespace obrin::http {
namespace {

using namespace std::chrono_literals;

// The test certificate's own file serves as the CA bundle, so get accepts the certificate that
// test::HttpsServer presents. Each call returns a fresh Options, which lets a test change one
// limit without touching the others.
Options trusting_test_authority() { return Options{.ca_bundle = test::test_certificate().cert.string()}; }

// The size is passed explicitly, so zero bytes inside a body are kept rather than ending the
// string.
std::string text_of(const Bytes& body) { return std::string(reinterpret_cast<const char*>(body.data()), body.size()); }

TEST(HttpClient, GetsStatusReasonBodyAndSendsHeaders) {
  test::HttpsServer server;
  std::string accept, agent;
  // The handler stores the request headers in locals of the test. They are read only after get has
  // returned, when the handler has already filled them in.
  server.routes().Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
    accept = req.get_header_value("Accept");
    agent = req.get_header_value("User-Agent");
    res.set_content("hello body", "text/plain");
  });
  server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  server.start();

  auto ok = get({server.base_url() + "/hello", {{"Accept", "application/json"}, {"User-Agent", "tester/1.0"}}},
                trusting_test_authority());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->reason, "OK");
  EXPECT_EQ(text_of(ok->body), "hello body");
  EXPECT_EQ(accept, "application/json");
  EXPECT_EQ(agent, "tester/1.0");

  // An HTTP error status is still a completed exchange: the result holds a value with status 404,
  // and only failures of the exchange itself give an error.
  auto missing = get({server.base_url() + "/missing", {}}, trusting_test_authority());
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->reason, "Not Found");

  // The redirect is followed inside get, so the caller sees the status and body of /hello and not
  // the 302 of /moved.
  auto moved = get({server.base_url() + "/moved", {}}, trusting_test_authority());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(text_of(moved->body), "hello body");
}

TEST(HttpClient, LargeBodyWithoutLengthArrivesWhole) {
  std::string expected;
  // The pattern repeats every 251 bytes. A lost, doubled or swapped piece of 100000 bytes shifts
  // it, because 100000 is not a multiple of 251, so the comparison at the end notices.
  for (int i = 0; i < (3 << 20); ++i) expected += static_cast<char>(i * 7 % 251);
  test::HttpsServer server;
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked response carries no Content-Length, so the client cannot reserve the body's size
    // in advance. The provider is called again and again, with offset counting the bytes already
    // sent.
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      // The body of 3145728 bytes goes out as 31 pieces of 100000 and a last one of 45728.
      const std::size_t n = std::min<std::size_t>(100000, expected.size() - offset);
      sink.write(expected.data() + offset, n);
      // Only done() ends a chunked body; without it the provider would be called again after the
      // last piece.
      if (offset + n == expected.size()) sink.done();
      return true;
    });
  });
  server.start();
  auto big = get({server.base_url() + "/big", {}}, trusting_test_authority());
  ASSERT_TRUE(big) << big.error();
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 3 MiB each.
  EXPECT_TRUE(text_of(big->body) == expected);
}

TEST(HttpClient, CertificatesAreValidated) {
  test::HttpsServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  server.start();
  // The system's authorities do not know the test certificate.
  auto untrusted = get({server.base_url() + "/", {}});
  ASSERT_FALSE(untrusted);
  // The error has to name the server, so that a user can tell which address was refused.
  EXPECT_NE(untrusted.error().find(server.base_url()), std::string::npos) << untrusted.error();
  // The right authority but the wrong name: "localhost" is not in the certificate.
  auto wrong_name = get({"https://localhost:" + server.base_url().substr(server.base_url().rfind(':') + 1) + "/", {}},
                        trusting_test_authority());
  // The authority is the one that works in the other tests, and the port is cut out after the last
  // colon of base_url, so the host name is what differs.
  EXPECT_FALSE(wrong_name);
}

// Environment variables set for one test and restored after it.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
  // variable that was not set leaves old_ empty, which is different from one set to an empty
  // value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts the old value back, or removes the variable if there was none. The casts to void give
  // both branches of the conditional the same type.
  ~ScopedEnv() { old_ ? (void)setenv(name_, old_->c_str(), 1) : (void)unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A TCP port on 127.0.0.1 that listens but never accepts: connections hang in the TLS handshake.
class SilentListener {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads back
  // which one.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order matters: the port exists once bind has succeeded, and listen lets the kernel
    // complete TCP connections into the backlog without any accept. A client therefore connects
    // and then waits for bytes that never come.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HttpClient, ProxyVariablesOfTheEnvironmentApply) {
  test::HttpsServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  server.start();
  SilentListener dead_proxy;
  // A request that really goes to this proxy gets no answer and fails at connect_limit, while one
  // that ignores the variable reaches the server and succeeds. The failure below is thus the proof
  // that the proxy was used.
  ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(dead_proxy.port()));
  Options options = trusting_test_authority();
  options.connect_limit = 500ms;
  {
    ScopedEnv bypass("no_proxy", "");
    auto through_proxy = get({server.base_url() + "/", {}}, options);
    EXPECT_FALSE(through_proxy) << "the request went around the configured proxy";
  }
  {
    // The silent proxy is still configured here, so success shows that the exemption took effect.
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    auto direct = get({server.base_url() + "/", {}}, options);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(text_of(direct->body), "direct");
  }
}

TEST(HttpClient, ConnectLimitEndsAHandshakeThatNeverCompletes) {
  SilentListener listener;
  Options options = trusting_test_authority();
  // TCP connects at once, so this limit has to cover the TLS handshake too, not just the TCP
  // connection.
  options.connect_limit = 300ms;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/";
  auto result = get({url, {}}, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not connect to " + url + " within 300 ms");
}

TEST(HttpClient, IdleLimitEndsATransferThatGoesSilent) {
  test::HttpsServer server;
  // Silence before any response: the handler blocks ahead of its first byte, so the client has to
  // give up by itself.
  server.routes().Get("/no-answer", [&](const httplib::Request&, httplib::Response& res) {
    server.wait_until_stopping();
    res.set_content("too late", "text/plain");
  });
  // Silence in the middle of a body: the call at offset 0 sends ten bytes, and the next one, at
  // offset 10, blocks. Data that has already arrived must not switch the idle limit off.
  server.routes().Get("/half-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("first part", 10);
        return true;
      }
      server.wait_until_stopping();
      return false;
    });
  });
  server.start();
  Options options = trusting_test_authority();
  options.idle_limit = 400ms;
  // Both kinds of silence must end in the same message.
  for (const char* path : {"/no-answer", "/half-body"}) {
    const std::string url = server.base_url() + path;
    auto result = get({url, {}}, options);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "The server sent nothing for 400 ms; the request to " + url + " was given up");
  }
}

TEST(HttpClient, BodyLimitHoldsWithAndWithoutContentLength) {
  test::HttpsServer server;
  // One write of 2 MiB already exceeds the limit of 1 MiB set below.
  const std::string two_mib(2 << 20, 'x');
  server.routes().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
    // Declares more than the limit, then would take forever: the length alone must end it.
    res.set_content_provider(
        std::size_t{600} << 20, "application/octet-stream",
        [&](std::size_t, std::size_t, httplib::DataSink&) {
          server.wait_until_stopping();
          return false;
        });
  });
  server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    // This provider never calls done(), so the body has no end of its own. It stops when write
    // fails, which happens once the client has dropped the connection.
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      return sink.write(two_mib.data(), two_mib.size());
    });
  });
  server.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  Options options = trusting_test_authority();
  options.max_body_bytes = std::size_t{1} << 20;
  for (const char* path : {"/declared", "/endless"}) {
    auto got = get({server.base_url() + path, {}}, options);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), "The response from " + server.base_url() + path + " is larger than the limit of 1 MiB");
  }
  // A body of two bytes under the same options shows that the limit does not disturb ordinary
  // responses.
  auto small = get({server.base_url() + "/small", {}}, options);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->body.size(), 2u);
}

TEST(HttpClient, AnHttpsRequestIsNotRedirectedToPlainHttp) {
  httplib::Server plain;
  plain.Get("/latest.json", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  // Binding on this thread makes the port known before plain_url is built and before the second
  // thread begins to serve.
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::thread plain_thread([&] { plain.listen_after_bind(); });
  test::HttpsServer server;
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain_port) + "/latest.json";
  server.routes().Get("/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain_url); });
  server.routes().Get("/up", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.base_url() + "/final");
  });
  server.routes().Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  server.start();

  auto down = get({server.base_url() + "/down", {}}, trusting_test_authority());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "The https request to " + server.base_url() +
                              "/down was redirected to an address that is not https; refused");
  // A redirect from https to https is still followed, so it is the change of scheme that is
  // refused above and not redirects as such.
  auto up = get({server.base_url() + "/up", {}}, trusting_test_authority());
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up->status, 200);
  auto direct = get({plain_url, {}}, {});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->status, 200) << "plain http itself is the caller's choice";
  // listen_after_bind returns only after stop, so joining first would wait forever.
  plain.stop();
  plain_thread.join();
}

TEST(HttpBytes, GrowsInPlaceAndMoves) {
  Bytes bytes;
  std::string expected;
  // Single-byte appends force the buffer to grow many times, and each must report success. The
  // cast wraps every 256 values, so all byte values occur, zero included.
  for (int i = 0; i < 200000; ++i) {
    const char c = static_cast<char>(i);
    ASSERT_TRUE(bytes.append(&c, 1));
    expected += c;
  }
  Bytes moved = std::move(bytes);
  // Bytes promises an empty source after a move, which is more than the "valid but unspecified"
  // state of standard library types.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(text_of(moved), expected);
}

}  // namespace
}  // namespace obrin::http
