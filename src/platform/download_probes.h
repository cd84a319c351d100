// A chat file link the user clicked (shell/chat_file_links.h) is fetched by the window's download
// road, whatever the backend: the window remembers the address until its engine tells of the
// download it started, which then counts as the user's own click in the chat's page; when the
// server answers with a page instead, nothing is kept and the page goes where the shell says.
// Each backend only starts the fetch and hands over its engine's facts.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/download_rules.h"
#include "platform/file_answer.h"

namespace obrin {

class DownloadProbes {
 public:
  // The address is fetched for the user; not_a_file runs when its answer is a page.
  void add(std::string uri, std::function<void()> not_a_file);
  // The probe of a download's address, taken (the oldest of the same address first): what a page
  // answer does. None: the download is not one of the probes'.
  std::optional<std::function<void()>> take(const std::string& uri);

  // An engine that never tells of a fetch must not make the list grow without end.
  static constexpr std::size_t MOST_WAITING = 16;

 private:
  struct Probe {
    std::string uri;
    std::function<void()> not_a_file;
  };
  std::deque<Probe> waiting_;
};

// The download rule's facts for a probe's download: the shell has seen the user's click in the
// chat's own page that asked for it.
DownloadRequest probed_download_request(const std::string& chat_origin, DownloadClock::time_point at);

}  // namespace obrin
