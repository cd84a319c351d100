#include "platform/desktop.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/windows/autostart.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/fatal_box.h"
#include "platform/windows/folders.h"
#include "platform/windows/game_sources.h"
#include "platform/windows/shell.h"
#include "platform/windows/wide_text.h"

namespace obrin {

std::expected<Desktop, FatalError> make_desktop(const AppIdentity& identity,
                                                const std::vector<std::string>& autostart_arguments) {
  auto shell = windows::make_win32_shell(identity);
  if (!shell) {
    FatalError error(FatalReason::running, windows::start_failure_text(shell.error()));
    error.for_user = windows::start_failure_for_user(shell.error());
    return std::unexpected(std::move(error));
  }
  const auto executable = windows::executable_path();
  return Desktop{
      *shell,
      windows::make_registry_autostart_entry(windows::make_system_registry(), identity.product_name, executable,
                                             autostart_arguments),
      windows::make_message_boxes(),
      windows::windows_game_sources(),
      executable,
  };
}

// The C runtime's arguments are in the ANSI code page, which loses most of the text a user can
// type; the wide command line has all of it.
std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void report_fatal_error(const FatalError& error) {
  std::fprintf(stderr, "%s\n", fatal_error_text(error).c_str());
  std::fflush(stderr);
  // The program has no console: the user learns of it from the message box.
  MessageBoxW(nullptr, windows::widen(windows::fatal_text_for_user(error)).c_str(), L"OBRIN",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace obrin
