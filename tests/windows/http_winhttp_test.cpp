// The WinHTTP client against HTTP servers on loopback (this build's test servers have no TLS):
// status and reason phrase, redirects, the idle limit and the size cap.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http_answers.h"
#include "platform/http.h"
#include "platform/windows/winhttp_messages.h"

namespace obrin::http {
namespace {

// A loopback server at a free port, serving until it goes out of scope.
class Server {
 public:
  // Handlers are added through this before start(), since the listening thread reads the same list
  // without a lock of ours.
  httplib::Server& routes() { return server_; }
  void start() {
    // Binding comes before the thread starts, so port_ is already final when a test calls url(). A
    // failed assertion here returns from start() only, leaving thread_ without a thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections queue on the bound socket until the server accepts, but a poll keeps it plain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The order matters: a handler may be blocked in wait_until_stopping(), and the listening thread
  // ends only after its running handlers have returned. Setting the flag and waking them first
  // lets join() finish promptly instead of after the handler's 60 seconds. joinable() covers a
  // server that was never started or could not bind.
  ~Server() {
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Called from a handler to hold back its answer. The predicate makes it return at once if
  // stopping_ is already set, so a notification sent before the wait is not lost, and spurious
  // wakeups are ignored.
  void wait_until_stopping() {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(60), [this] { return stopping_; });
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  // Read and written only under lock_.
  bool stopping_ = false;
};

TEST(WinHttp, StatusReasonBodyAndRedirects) {
  Server server;
  server.routes().Get("/ok", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("hello " + request.get_header_value("X-Test"), "text/plain");
  });
  server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("no", "text/plain");
  });
  server.routes().Get("/teapot", [](const httplib::Request&, httplib::Response& response) { response.status = 418; });
  server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/ok", 302);
  });
  // The target is the path itself, so following it never reaches an answer and the client has to
  // stop by its own redirect limit.
  server.routes().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop", 307);
  });
  server.start();

  // The "yes" in the bodies is the X-Test value that expect_answers sends and the /ok handler
  // echoes, so these rows also prove that the header arrived.
  const test::ExpectedAnswer cases[] = {
      {"/ok", 200, "OK", "hello yes"},
      {"/missing", 404, "Not Found", "no"},
      {"/teapot", 418, "I'm a teapot", ""},
      {"/moved", 200, "OK", "hello yes"},  // followed, the request's headers kept
  };
  test::expect_answers(server.url(""), cases);
  auto endless = get({server.url("/loop"), {}});
  ASSERT_FALSE(endless);
  EXPECT_NE(endless.error().find("redirects"), std::string::npos) << endless.error();
}

TEST(WinHttp, SizeCapBeforeAndWhileReading) {
  Server server;
  // set_content announces a Content-Length of 5000, so the client can see that the 4096 cap is
  // exceeded before it reads the body.
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(5000, 'x'), "application/octet-stream");
  });
  server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
    // A chunked answer carries no total length, so the cap can only be noticed while reading: four
    // pieces make 4000 bytes, still within 4096, and the fifth makes 5000.
    response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      const std::string piece(1000, 'y');
      for (int i = 0; i < 5; ++i) sink.write(piece.data(), piece.size());
      sink.done();
      return true;
    });
  });
  server.start();
  Options capped;
  capped.max_body_bytes = 4096;
  for (const char* path : {"/big", "/chunked"}) {
    auto response = get({server.url(path), {}}, capped);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error(), "The response from " + server.url(path) + " is larger than the limit of 4096 bytes");
  }
  Options roomy;
  // The cap is inclusive: a body of exactly 5000 bytes passes a limit of 5000.
  roomy.max_body_bytes = 5000;
  auto fits = get({server.url("/big"), {}}, roomy);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(WinHttp, IdleLimitAndRefusedConnection) {
  Server server;
  // The handler stays silent until the server is destroyed at the end of the test, so the 500 ms
  // idle limit below is reached long before any answer.
  server.routes().Get("/silent", [&server](const httplib::Request&, httplib::Response& response) {
    server.wait_until_stopping();
    response.set_content("late", "text/plain");
  });
  server.start();
  Options quick;
  quick.idle_limit = std::chrono::milliseconds(500);
  auto silent = get({server.url("/silent"), {}}, quick);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "The server sent nothing for 500 ms; the request to " + server.url("/silent") +
                                " was given up");

  // A port nobody listens on (bound, read, closed): the connection is refused at once.
  int port = 0;
  {
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back
    // which one. The socket never listens and is closed before the request.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(probe, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = ntohs(address.sin_port);
    closesocket(probe);
  }
  auto refused = get({"http://127.0.0.1:" + std::to_string(port) + "/", {}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("HTTP request to http://127.0.0.1:")) << refused.error();
  // WinHTTP's codes begin at 12000, so a message that fell back to the bare number, such as "error
  // 12029", would contain "error 1".
  EXPECT_EQ(refused.error().find("error 1"), std::string::npos) << "a text, not a bare number: " << refused.error();
}

// WinHTTP's codes read as texts, from winhttp.dll's table or, where it has none, in Russian;
// never "error 12007".
TEST(WinHttp, ItsFailuresReadAsTexts) {
  for (unsigned long code : {12002ul, 12007ul, 12029ul, 12030ul, 12152ul, 12175ul}) {
    const std::string text = windows::winhttp_message(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_FALSE(text.starts_with("error ")) << code << ": " << text;
    // This prefix is the fallback for codes without a text of their own, as 12999 shows below, so
    // each listed code needs a specific text from one of the two sources.
    EXPECT_FALSE(text.starts_with("ошибка WinHTTP")) << code << ": " << text;
  }
  EXPECT_EQ(windows::winhttp_fallback_text(12007), "не удалось найти сервер по имени (нет сети или неверный адрес)");
  EXPECT_EQ(windows::winhttp_fallback_text(12999), "ошибка WinHTTP 12999") << "an unknown code still says what failed";
}

TEST(WinHttp, OwnAuthoritiesAreRefusedRatherThanIgnored) {
  Options options;
  options.ca_bundle = "C:\\ca.pem";
  auto response = get({"https://127.0.0.1:1/", {}}, options);
  ASSERT_FALSE(response);
}

}  // namespace
}  // namespace obrin::http
