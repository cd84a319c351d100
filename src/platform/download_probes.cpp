#include "platform/download_probes.h"

#include <algorithm>
#include <utility>

namespace obrin {

void DownloadProbes::add(std::string uri, std::function<void()> not_a_file) {
  if (waiting_.size() >= MOST_WAITING) waiting_.pop_front();  // one the engine never told of
  waiting_.push_back(Probe{std::move(uri), std::move(not_a_file)});
}

std::optional<std::function<void()>> DownloadProbes::take(const std::string& uri) {
  auto probe = std::find_if(waiting_.begin(), waiting_.end(), [&uri](const Probe& p) { return p.uri == uri; });
  if (probe == waiting_.end()) return std::nullopt;
  auto not_a_file = std::move(probe->not_a_file);
  waiting_.erase(probe);
  return not_a_file;
}

DownloadRequest probed_download_request(const std::string& chat_origin, DownloadClock::time_point at) {
  DownloadRequest request;
  request.at = at;
  request.user_gesture = true;
  request.top_document = true;
  request.requester_origin = chat_origin;
  return request;
}

}  // namespace obrin
