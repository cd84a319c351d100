#include "platform/shell.h"

namespace obrin {

std::string local_page_url(const std::string& asset) { return std::string(LOCAL_PAGE_SCHEME) + "://localhost/" + asset; }

bool is_local_page_url(const std::string& url) {
  const std::string prefix = std::string(LOCAL_PAGE_SCHEME) + ":";
  return url.size() >= prefix.size() && url.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace obrin
