#include "platform/shell.h"

namespace obrin {

std::string local_page_url(const std::string& asset) { return std::string(LOCAL_PAGE_SCHEME) + "://localhost/" + asset; }

bool is_local_page_url(const std::string& url) {
  const std::string prefix = std::string(LOCAL_PAGE_SCHEME) + ":";
  return url.size() >= prefix.size() && url.compare(0, prefix.size(), prefix) == 0;
}

bool host_command_caller_allowed(std::string_view window_label, std::string_view document_url) {
  if (window_label != "main" && window_label != "update") return false;
  const std::string own = std::string(LOCAL_PAGE_SCHEME) + "://localhost/";
  return document_url.starts_with(own);
}

}  // namespace obrin
