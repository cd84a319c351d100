#include "platform/shell.h"

namespace obrin {

std::string local_page_url(const std::string& asset) {
  return std::string(LOCAL_PAGE_SCHEME) + "://localhost/" + asset;
}

bool is_local_page_url(const std::string& url) {
  const std::string prefix = std::string(LOCAL_PAGE_SCHEME) + ":";
  return url.size() >= prefix.size() && url.compare(0, prefix.size(), prefix) == 0;
}

bool host_command_caller_allowed(std::string_view window_start_asset, std::string_view document_url) {
  if (window_start_asset.empty()) return false;
  return document_url.substr(0, document_url.find_first_of("?#")) == local_page_url(std::string(window_start_asset));
}

}  // namespace obrin
