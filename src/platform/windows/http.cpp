// The HTTP client on Windows: WinHTTP with the system's automatic proxy and its certificate
// validation. Redirects are followed here rather than by WinHTTP, so that every answer of a
// chain is checked the same way and an https request refuses a step down to plain http with
// an error, as on Linux.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/http_texts.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_messages.h"
#include "url/url.h"

namespace obrin::http {
namespace {

using windows::narrow;
using windows::widen;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

int timeout_ms(std::chrono::milliseconds limit) {
  return limit.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(limit.count());
}

// One session per process: it holds the proxy settings.
HINTERNET session() {
  static HINTERNET handle = [] {
    HINTERNET opened =
        WinHttpOpen(L"OBRIN", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // Systems before Windows 8.1 have no automatic proxy: the configured one then.
    if (!opened)
      opened =
          WinHttpOpen(L"OBRIN", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    return opened;
  }();
  return handle;
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

std::optional<unsigned long long> content_length(HINTERNET request) {
  auto text = query_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  const std::string digits = narrow(*text);
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}

// Ends a transfer that has been silent for the idle limit, by closing its request handle from a
// thread of its own: the blocked WinHTTP call then returns with an error. WinHTTP's own receive
// time limits are set as well, but not every implementation keeps them.
class IdleWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Made once the request is sent; ends before the request handle it watches.
  IdleWatch(Internet& request, std::chrono::milliseconds limit) : request_(request), limit_(limit) {
    thread_ = std::thread([this] { run(); });
  }
  ~IdleWatch() {
    {
      std::lock_guard hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (fired_) (void)request_.release();  // closed already
  }
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  void progress() {
    std::lock_guard hold(lock_);
    last_ = Clock::now();
  }
  // Whether the watch closed the request handle.
  bool fired() {
    std::lock_guard hold(lock_);
    return fired_;
  }

 private:
  void run() {
    std::unique_lock hold(lock_);
    while (!done_) {
      if (changed_.wait_until(hold, last_ + limit_, [this] { return done_; })) return;
      if (Clock::now() >= last_ + limit_) {
        fired_ = true;
        WinHttpCloseHandle(request_.get());
        return;
      }
    }
  }

  Internet& request_;
  std::chrono::milliseconds limit_;
  std::mutex lock_;  // guards last_, done_, fired_
  std::condition_variable changed_;
  Clock::time_point last_ = Clock::now();
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// A failure once the request is out: silence beyond the idle limit, or the system's reason.
std::string transfer_failure(const std::string& url, const Options& options, DWORD code, bool idle_expired) {
  if (idle_expired || code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT)
    return idle_limit_text(url, options.idle_limit);
  return request_failed_text(url, windows::winhttp_message(code));
}

}  // namespace

Result<Response> get(const Request& request, const Options& options) {
  if (!options.ca_bundle.empty())
    return fail(request_failed_text(request.url, "own certificate authorities are not supported here"));
  if (!session()) return fail("The HTTP client could not be started: " + windows::system_message(GetLastError()));

  const bool secure_start = request.url.starts_with("https:");
  std::string address = request.url;
  std::wstring headers;
  for (const Header& header : request.headers) headers += widen(header.name + ": " + header.value + "\r\n");

  for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
    auto url = url::parse_url(address);
    if (!url || (url->scheme != "http" && url->scheme != "https"))
      return fail(request_failed_text(request.url, "unsupported address " + address));
    const bool secure = url->scheme == "https";
    if (secure_start && !secure) return fail(insecure_redirect_text(request.url));

    std::string host = url->host.value_or("");
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);  // IPv6 literal
    const INTERNET_PORT port =
        url->port ? static_cast<INTERNET_PORT>(*url->port)
                  : static_cast<INTERNET_PORT>(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    Internet connection(WinHttpConnect(session(), widen(host).c_str(), port, 0));
    if (!connection) return fail(request_failed_text(request.url, windows::winhttp_message(GetLastError())));
    std::string target = url->pathname();
    if (url->query) target += "?" + *url->query;
    Internet handle(WinHttpOpenRequest(connection.get(), L"GET", widen(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return fail(request_failed_text(request.url, windows::winhttp_message(GetLastError())));
    HINTERNET h = handle.get();
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects));
    // Name lookup, connection and the TLS handshake (read with the receive limit) within the
    // connect limit; once the request is out, silence may last the idle limit. Some stacks keep
    // the receive limit the connection was made with, so it starts at the smaller of the two.
    const int connect_ms = timeout_ms(options.connect_limit), idle_ms = timeout_ms(options.idle_limit);
    const auto set_receive_limits = [h, connect_ms](int receive_ms) {
      WinHttpSetTimeouts(h, connect_ms, connect_ms, receive_ms, receive_ms);
      // The wait for the answer's headers has a limit of its own (90 s unless set).
      DWORD response_wait = static_cast<DWORD>(receive_ms);
      WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait, sizeof(response_wait));
    };
    // A second more than the watches below, so that a watch, which knows which limit it was,
    // ends a silent wait first.
    const auto after_watch = [](int ms) { return std::min(ms, 0x7fffffff - 1000) + 1000; };
    set_receive_limits(after_watch(std::min(connect_ms, idle_ms)));

    // A watch as well, for a stack that does not keep its limits while connecting.
    DWORD send_error = 0;
    bool connect_expired = false;
    {
      IdleWatch connecting(handle, options.connect_limit);
      if (!WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        send_error = GetLastError();
      connect_expired = connecting.fired();
    }
    if (connect_expired || send_error == ERROR_WINHTTP_TIMEOUT)
      return fail(connect_limit_text(request.url, options.connect_limit));
    if (send_error != 0) return fail(request_failed_text(request.url, windows::winhttp_message(send_error)));
    set_receive_limits(after_watch(idle_ms));
    auto watch = std::make_unique<IdleWatch>(handle, options.idle_limit);
    const auto transfer_failed = [&](DWORD code) {
      const bool expired = watch->fired();
      watch.reset();
      return fail(transfer_failure(request.url, options, code, expired));
    };
    if (!WinHttpReceiveResponse(h, nullptr)) return transfer_failed(GetLastError());
    watch->progress();

    DWORD status = 0, size = sizeof(status);
    WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status,
                        &size, WINHTTP_NO_HEADER_INDEX);
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect) {
      if (auto location = query_text(h, WINHTTP_QUERY_LOCATION)) {
        auto next = url::parse_url(narrow(*location), &*url);
        if (!next) return fail(request_failed_text(request.url, "bad redirect address"));
        address = next->href();
        watch.reset();
        continue;
      }
    }

    Response response;
    response.status = static_cast<int>(status);
    response.reason = narrow(query_text(h, WINHTTP_QUERY_STATUS_TEXT).value_or(L""));
    if (response.reason.empty()) response.reason = standard_reason(response.status);
    const std::size_t max_body = options.max_body_bytes;
    const auto too_large = [&] { return fail(body_too_large_text(request.url, max_body)); };
    if (auto length = content_length(h); length && max_body && *length > max_body) {
      watch.reset();
      return too_large();
    }

    char buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(h, buffer, sizeof(buffer), &got)) return transfer_failed(GetLastError());
      watch->progress();
      if (got == 0) break;
      if (max_body && got > max_body - response.body.size()) {
        watch.reset();
        return too_large();
      }
      if (!response.body.append(buffer, got)) return fail(out_of_memory_text(request.url));
    }
    return response;
  }
  // Worded as the Linux client's library words it, so that both systems fail alike.
  return fail(too_many_redirects_text(request.url));
}

}  // namespace obrin::http
