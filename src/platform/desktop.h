// What the start-up takes from the platform backend the build chose: the shell (windows, event
// loop, tray), the autostart entry, message boxes, the game loop's sources and the running
// executable's path. Each backend defines make_desktop once (linux/desktop.cpp,
// windows/desktop.cpp), so the start-up never names a backend.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/app.h"
#include "common/result.h"
#include "platform/autostart.h"
#include "platform/dialogs.h"
#include "platform/fatal_error.h"
#include "platform/game_sources.h"
#include "platform/shell.h"

namespace obrin {

struct Desktop {
  std::shared_ptr<WindowShell> window_shell;
  std::shared_ptr<AutostartEntry> autostart;
  std::shared_ptr<MessageDialogs> dialogs;
  GameSources game_sources;
  std::filesystem::path executable;  // empty when the system does not tell
};

// The autostart entry starts the program with autostart_arguments. Fails with the shell's
// failure as an error that ends the program.
std::expected<Desktop, FatalError> make_desktop(const AppIdentity& identity,
                                                const std::vector<std::string>& autostart_arguments);

// The process's arguments as UTF-8 text, the program path first.
std::vector<std::string> process_arguments(int argc, char** argv);

// Tells of an error that ends the program: on standard error, and where a program has no
// terminal to show it (Windows) in a message box too.
void report_fatal_error(const FatalError& error);

}  // namespace obrin
