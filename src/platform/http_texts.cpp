/*
 * Builds failure texts around the request's URL; limits pass through size_text and seconds_text,
 * which use the larger unit only when it divides evenly, so a limit is never shown rounded.
 */
#include "platform/http_texts.h"

namespace obrin::http {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t mib = std::size_t{1024} * 1024;
  // 5242880 gives "5 MiB", while 1572864 (one and a half) stays "1572864 bytes"; 0 divides evenly
  // and gives "0 MiB".
  if (bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // 90000 gives "90 s"; 2500 leaves 500 over and stays "2500 ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string body_too_large_text(const std::string& url, std::size_t limit) {
  return "The response from " + url + " is larger than the limit of " + size_text(limit);
}

std::string out_of_memory_text(const std::string& url) { return "Not enough memory to hold the response from " + url; }

std::string insecure_redirect_text(const std::string& url) {
  return "The https request to " + url + " was redirected to an address that is not https; refused";
}

std::string idle_limit_text(const std::string& url, std::chrono::milliseconds idle_limit) {
  return "The server sent nothing for " + seconds_text(idle_limit) + "; the request to " + url + " was given up";
}

std::string connect_limit_text(const std::string& url, std::chrono::milliseconds connect_limit) {
  return "Could not connect to " + url + " within " + seconds_text(connect_limit);
}

std::string too_many_redirects_text(const std::string& url) {
  // Worded as a reason for request_failed_text, so it ends "failed: more than 10 redirects"; the
  // number follows MAX_REDIRECTS.
  return request_failed_text(url, "more than " + std::to_string(MAX_REDIRECTS) + " redirects");
}

std::string request_failed_text(const std::string& url, const std::string& reason) {
  return "HTTP request to " + url + " failed: " + reason;
}

}  // namespace obrin::http
