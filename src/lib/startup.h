// The program's start: command-line switches, the chat server address, and the start-up routine
// with its setup sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/url.h"

namespace obrin::startup {

struct Switches {
  std::optional<std::string> server;  // the rest of the first argument starting with "--server="
  bool autostart = false;             // an argument exactly "--autostart"
};

// Reads the switches from every argument, the program path included.
Switches read_switches(const std::vector<std::string>& arguments);

// The chat server: a parsable "--server=" value, else the built-in address. Fails with the
// fatal text when even the built-in address does not parse.
Result<url::Url> resolve_server_address(const Switches& switches, std::string_view builtin_server_url);

struct BuildSettings {
  std::string server_url;         // OBRIN_SERVER_URL
  std::string client_update_url;  // CLIENT_UPDATE_URL
  std::string update_pubkey;
};

// The program's main routine: single instance, the shell, the setup sequence and the event loop.
// Answers the process's exit status.
int run_program(const std::vector<std::string>& arguments, const BuildSettings& settings);

}  // namespace obrin::startup
