// The process list read from /proc, with executable paths in Windows form: a native program's
// path behind the drive Z: with backslashes, and for a program run by Wine or Proton the
// Windows path that the Wine loader process shows at the head of its command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_list.h"

namespace obrin {

// The executable path of a process is read once, when the refresh first meets it; a process
// whose path can't be read (another user's, a zombie, a kernel thread) keeps none and is not
// asked again. Only a Wine loader that does not show its Windows program yet is asked again at
// the next refresh, since it is still starting.
class ProcProcessTable final : public ProcessTable {
 public:
  void refresh() override;
  const std::vector<ProcessEntry>& processes() const override { return entries_; }

 private:
  std::vector<ProcessEntry> entries_;  // ordered by pid
  std::vector<bool> settled_;          // per entry: its path has been read for good
};

// "/home/u/game" -> "Z:\home\u\game"; ill-formed UTF-8 becomes U+FFFD.
std::string windows_form_path(std::string_view native_path);

// Whether the executable (native path) is a Wine loader: its file name is "wine", "wine64",
// "wine-preloader" or "wine64-preloader".
bool is_wine_loader(std::string_view native_path);

// The program a Wine loader runs, from its command line (NUL-separated, as in
// /proc/<pid>/cmdline): the first of its first two elements that is an absolute Windows path
// ("C:\..."). A running Wine process shows that path as its first element; a loader just started
// as "wine C:\...\game.exe" has it second. Nothing further is read.
std::optional<std::string> wine_program_path(std::string_view command_line);

}  // namespace obrin
