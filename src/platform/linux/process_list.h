// The process list read from /proc, with executable paths in Windows form: a native program's
// path behind the drive Z: with backslashes, and for a program run by Wine or Proton the
// Windows path that the Wine loader process shows at the head of its command line.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_list.h"

namespace obrin::linux_desktop {

// The executable link of every process is read again at each refresh and compared with the
// one recorded: a launch script or wrapper that replaces itself with the game (exec), and a
// process id taken over by a new process, get their new path at once. Only when the link has
// changed is the path worked out anew. A Wine loader's program is read from its command line at
// each refresh, since a loader that is still starting does not show it yet and a reused id may
// run the same loader for another program. A process whose link can't be read (another user's,
// a zombie, a kernel thread) has no path; one that has no executable at all (a kernel thread,
// a zombie) is not asked again while its /proc folder keeps its inode number, which a new
// process under the same id does not have.
class ProcProcessTable final : public ProcessTable {
 public:
  void refresh() override;
  const std::vector<ProcessEntry>& processes() const override { return entries_; }

 private:
  struct Known {
    ino_t inode = 0;             // of /proc/<pid>: another number means another process
    std::string link;            // /proc/<pid>/exe as read, "" when unreadable
    bool no_executable = false;  // the link answered "no such file": a kernel thread or a zombie
  };
  std::vector<ProcessEntry> entries_;  // ordered by pid
  std::vector<Known> known_;           // one per entry
  std::string link_buffer_;            // reused by every read, so a steady refresh allocates nothing per process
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

}  // namespace obrin::linux_desktop
