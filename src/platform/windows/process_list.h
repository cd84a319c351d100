// The process list on Windows: a Toolhelp snapshot with each new process's image path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_list.h"

namespace obrin::windows {

// Reads a process's image path; none when the process cannot be opened or asked.
using ImagePathReader = std::function<std::optional<std::string>(std::uint32_t pid)>;
std::optional<std::string> image_path(std::uint32_t pid);

// A process's image path is read when the refresh first meets it and kept; one that could not
// be read (a process still starting, a protected or another user's one) is asked again at
// every refresh, as the Linux list reads its link again.
class SnapshotProcessTable final : public ProcessTable {
 public:
  explicit SnapshotProcessTable(ImagePathReader read = image_path) : read_(std::move(read)) {}
  void refresh() override;
  const std::vector<ProcessEntry>& processes() const override { return entries_; }

 private:
  ImagePathReader read_;
  std::vector<ProcessEntry> entries_;  // ordered by pid
};

}  // namespace obrin::windows
