/*
 * Reads the command-line switches and chooses the chat server address from them or from the
 * built-in one.
 */
#include "shell/autostart_setup.h"
#include "startup/startup.h"

namespace obrin::startup {

Switches read_switches(const std::vector<std::string>& arguments) {
  static constexpr std::string_view SERVER_PREFIX = "--server=";
  Switches switches;
  for (const auto& argument : arguments) {
    // The first match wins, even with an empty value; later ones are ignored.
    if (!switches.server && argument.starts_with(SERVER_PREFIX))
      switches.server = argument.substr(SERVER_PREFIX.size());
    if (argument == shell::AUTOSTART_SWITCH) switches.autostart = true;
  }
  return switches;
}

std::expected<url::Url, FatalError> resolve_server_address(const Switches& switches,
                                                           std::string_view builtin_server_url) {
  // A value that does not parse is dropped without a message, and the built-in address is used.
  if (switches.server) {
    if (auto chosen = url::parse_url(*switches.server)) return *chosen;
  }
  auto builtin = url::parse_url(builtin_server_url);
  if (!builtin) return std::unexpected(FatalError{FatalReason::server_address, builtin.error()});
  return *builtin;
}

}  // namespace obrin::startup
