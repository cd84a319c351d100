// What both HTTP clients say alike: the redirect limit and the texts of their failures, the same
// words on every system.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace obrin::http {

inline constexpr int MAX_REDIRECTS = 10;

// "5 MiB" for whole mebibytes, else "1234 bytes".
std::string size_text(std::size_t bytes);
// "30 s" for whole seconds, else "1500 ms".
std::string seconds_text(std::chrono::milliseconds limit);

std::string body_too_large_text(const std::string& url, std::size_t limit);
std::string out_of_memory_text(const std::string& url);
std::string insecure_redirect_text(const std::string& url);
std::string idle_limit_text(const std::string& url, std::chrono::milliseconds idle_limit);
std::string connect_limit_text(const std::string& url, std::chrono::milliseconds connect_limit);
std::string too_many_redirects_text(const std::string& url);
// Any other failure, with the system's reason.
std::string request_failed_text(const std::string& url, const std::string& reason);

}  // namespace obrin::http
