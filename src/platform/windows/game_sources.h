// The game loop's sources on Windows: the process list from a Toolhelp snapshot with each new
// process's image path, the foreground window's process, and the file system itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file_system_view.h"
#include "platform/game_sources.h"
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

// GetForegroundWindow, then the window's process; 0 without a foreground window.
std::uint32_t foreground_pid();

// Windows paths are the system's own; entry names and file texts are read as they are.
class Win32FileSystemView final : public FileSystemView {
 public:
  Result<std::vector<std::string>> list_directory(std::string_view path) const override;
  Result<std::string> read_text_file(std::string_view path) const override;
};

GameSources windows_game_sources();

}  // namespace obrin::windows
