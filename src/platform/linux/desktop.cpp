/*
 * Assembles the Linux parts of the program into one Desktop value and provides the process's
 * arguments and its fatal error output. The shell is made first, since its failure is the one that
 * stops the assembly and is returned as a FatalError.
 */
#include "platform/desktop.h"

#include <cstdio>
#include <system_error>

#include "platform/linux/autostart.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/game_sources.h"
#include "platform/linux/shell.h"

namespace obrin {

std::expected<Desktop, FatalError> make_desktop(const AppIdentity& identity,
                                                const std::vector<std::string>& autostart_arguments) {
  auto shell = linux_desktop::make_gtk_shell(identity);
  if (!shell) return std::unexpected(FatalError{FatalReason::running, shell.error()});
  // Taking the error code keeps read_symlink from throwing: if the link cannot be read, the path
  // is just empty.
  std::error_code no_executable;
  return Desktop{
      *shell,
      linux_desktop::make_xdg_autostart_entry(identity.product_name, identity.identifier, autostart_arguments),
      linux_desktop::make_gtk_message_dialogs(),
      linux_desktop::linux_game_sources(),
      std::filesystem::read_symlink("/proc/self/exe", no_executable),
  };
}

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void report_fatal_error(const FatalError& error) { std::fprintf(stderr, "%s\n", fatal_error_text(error).c_str()); }

}  // namespace obrin
