// The program's start: command-line switches, the chat server address, and the start-up routine
// with its setup sequence.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/fatal_error.h"
#include "update/updater.h"
#include "url/url.h"

namespace obrin::startup {

struct Switches {
  std::optional<std::string> server;  // the rest of the first argument starting with "--server="
  bool autostart = false;             // an argument exactly "--autostart"
};

// Reads the switches from every argument, the program path included.
Switches read_switches(const std::vector<std::string>& arguments);

// The chat server: a parsable "--server=" value, else the built-in address. Fails with the
// fatal error when even the built-in address does not parse.
std::expected<url::Url, FatalError> resolve_server_address(const Switches& switches,
                                                           std::string_view builtin_server_url);

struct BuildSettings {
  std::string server_url;         // OBRIN_SERVER_URL
  std::string client_update_url;  // CLIENT_UPDATE_URL
  std::string update_pubkey;
  // The program that runs the root install helper, and that helper, by absolute path: from the
  // build's settings (cmake/settings.cmake), like every value here.
  std::string update_privilege_command;
  std::string update_install_helper;
  std::string update_ca_file;  // empty: the system's certificate store
};

// The updater's settings from the build settings, the process arguments (the program path
// first), the executable's installer-kind marker and its path.
update::UpdaterSettings make_updater_settings(const BuildSettings& settings, const std::vector<std::string>& arguments,
                                              std::span<const char> installer_marker,
                                              const std::filesystem::path& executable);

// The program's main routine: single instance, the shell, the setup sequence and the event loop.
// Answers the process's exit status.
int run_program(const std::vector<std::string>& arguments, const BuildSettings& settings);

}  // namespace obrin::startup
