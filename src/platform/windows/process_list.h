// The process list on Windows: a Toolhelp snapshot with each new process's image path.
#pragma once

#include <vector>

#include "platform/process_list.h"

namespace obrin::windows {

// A process's image path is read once, when the refresh first meets it; a process that can't
// be opened (a protected or another user's process) keeps none and is not asked again.
class SnapshotProcessTable final : public ProcessTable {
 public:
  void refresh() override;
  const std::vector<ProcessEntry>& processes() const override { return entries_; }

 private:
  std::vector<ProcessEntry> entries_;  // ordered by pid
};

}  // namespace obrin::windows
