// The HTTP client on Linux: libcurl. Certificates are verified against the system's store (or
// the authorities given in Options::ca_bundle); the proxy variables of the environment
// (https_proxy, no_proxy, ...) apply as libcurl reads them.
//
// libcurl is opened at the first request, not with the program: it and the libraries it brings
// (TLS, Kerberos, LDAP, SSH, ...) cost some 20-40 ms of loading and relocation before the
// program's first line runs, while its first request comes long after the window is up (the
// first update check, 15 s in).
#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/http_texts.h"

namespace obrin::http {
namespace {

using Clock = std::chrono::steady_clock;

// The functions of libcurl this client calls.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, opened and set up by the first caller (any thread); null when it cannot be opened or
// lacks a function. It stays open for the life of the process.
const Curl* curl_library() {
  static const Curl* const opened = []() -> const Curl* {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Curl found;
    bool complete = true;
    const auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      complete = complete && function;
    };
    bind(found.global_init, "curl_global_init");
    bind(found.easy_init, "curl_easy_init");
    bind(found.easy_setopt, "curl_easy_setopt");
    bind(found.easy_perform, "curl_easy_perform");
    bind(found.easy_getinfo, "curl_easy_getinfo");
    bind(found.easy_cleanup, "curl_easy_cleanup");
    bind(found.easy_strerror, "curl_easy_strerror");
    bind(found.slist_append, "curl_slist_append");
    bind(found.slist_free_all, "curl_slist_free_all");
    if (!complete) return nullptr;
    found.global_init(CURL_GLOBAL_DEFAULT);
    return &found;
  }();
  return opened;
}

struct Transfer {
  const Curl* curl = nullptr;
  CURL* handle = nullptr;
  Response response;
  Clock::time_point last_received = Clock::now();
  std::chrono::milliseconds idle_limit;
  bool connected = false;  // the idle limit counts from the established connection
  bool idle_expired = false;
  bool out_of_memory = false;
  std::size_t max_body = 0;  // 0: no limit
  bool too_large = false;
};

// "Content-Length: 123" of the response being received (each response of a redirect chain
// has its own).
std::optional<unsigned long long> content_length(std::string_view line) {
  constexpr std::string_view name = "content-length:";
  if (line.size() < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  line.remove_prefix(name.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data()) return std::nullopt;
  return value;
}

// A status line ("HTTP/1.1 404 Not Found") starts every response, including each one of a
// redirect chain; the last one wins.
void read_status_line(Transfer& t, std::string_view line) {
  if (!line.starts_with("HTTP/")) return;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const std::size_t first = line.find(' ');
  if (first == line.npos) return;
  std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find(' ');
  t.response.reason = second == rest.npos ? std::string() : std::string(rest.substr(second + 1));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_received = Clock::now();
  const std::string_view line(data, size * count);
  read_status_line(t, line);
  // A redirect's own body is never kept, so only the final answer's length counts; its length
  // is checked up front so that nothing of a body that is too large is read.
  if (auto length = content_length(line); length && t.max_body && *length > t.max_body) {
    long status = 0;
    t.curl->easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 300 || status > 399) {
      t.too_large = true;
      return 0;
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_received = Clock::now();
  if (t.max_body && size * count > t.max_body - t.response.body.size()) {
    t.too_large = true;
    return 0;
  }
  if (!t.response.body.append(data, size * count)) {
    t.out_of_memory = true;
    return 0;  // ends the transfer with a write error
  }
  return size * count;
}

// Called once the connection is up (and again for each connection of a redirect chain).
int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.last_received = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl at least once a second while a transfer runs; ends a silent transfer.
// Before the connection is up, the connect limit applies instead.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.connected && Clock::now() - t.last_received > t.idle_limit) {
    t.idle_expired = true;
    return 1;
  }
  return 0;
}

}  // namespace

Result<Response> get(const Request& request, const Options& options) {
  const Curl* lib = curl_library();
  if (!lib) return fail("The HTTP client could not be started");
  const auto cleanup = [lib](CURL* handle) { lib->easy_cleanup(handle); };
  std::unique_ptr<CURL, decltype(cleanup)> curl(lib->easy_init(), cleanup);
  if (!curl) return fail("The HTTP client could not be started");
  CURL* h = curl.get();

  const auto free_all = [lib](curl_slist* list) { lib->slist_free_all(list); };
  std::unique_ptr<curl_slist, decltype(free_all)> headers(nullptr, free_all);
  for (const Header& header : request.headers) {
    const std::string line = header.name + ": " + header.value;
    curl_slist* grown = lib->slist_append(headers.get(), line.c_str());
    if (!grown) return fail("The HTTP client ran out of memory");
    (void)headers.release();
    headers.reset(grown);
  }

  Transfer t;
  t.curl = lib;
  t.handle = h;
  t.idle_limit = options.idle_limit;
  t.max_body = options.max_body_bytes;
  const bool secure = request.url.starts_with("https:");
  char error[CURL_ERROR_SIZE] = {};

  lib->easy_setopt(h, CURLOPT_URL, request.url.c_str());
  lib->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  lib->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  lib->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request stays secure: no redirect from https down to plain http.
  lib->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  lib->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS));
  lib->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_bundle.empty()) {
    lib->easy_setopt(h, CURLOPT_CAINFO, options.ca_bundle.c_str());
    lib->easy_setopt(h, CURLOPT_CAPATH, nullptr);  // only the given authorities
  }
  lib->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  lib->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
  lib->easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
  lib->easy_setopt(h, CURLOPT_PREREQDATA, &t);
  lib->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib->easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  lib->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  lib->easy_setopt(h, CURLOPT_HEADERDATA, &t);
  lib->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  lib->easy_setopt(h, CURLOPT_WRITEDATA, &t);
  lib->easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  const CURLcode code = lib->easy_perform(h);
  if (code != CURLE_OK) {
    if (t.out_of_memory) return fail(out_of_memory_text(request.url));
    if (t.too_large) return fail(body_too_large_text(request.url, t.max_body));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && secure) return fail(insecure_redirect_text(request.url));
    if (t.idle_expired) return fail(idle_limit_text(request.url, options.idle_limit));
    if (code == CURLE_TOO_MANY_REDIRECTS) return fail(too_many_redirects_text(request.url));
    if (code == CURLE_OPERATION_TIMEDOUT) return fail(connect_limit_text(request.url, options.connect_limit));
    return fail(request_failed_text(request.url, error[0] ? std::string(error) : lib->easy_strerror(code)));
  }

  long status = 0;
  lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  if (t.response.reason.empty()) t.response.reason = standard_reason(t.response.status);
  return std::move(t.response);
}

}  // namespace obrin::http
