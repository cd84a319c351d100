/*
 * Passes the process arguments and the linked build settings to run_program(), whose answer
 * becomes the exit status.
 */
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "startup/build_settings.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = obrin::process_arguments(argc, argv);
  // The settings are filled by position, so their order must match BuildSettings.
  return obrin::startup::run_program(
      arguments, {obrin::build_settings::server_url, obrin::build_settings::client_update_url,
                  obrin::build_settings::update_pubkey, obrin::build_settings::update_privilege_command,
                  obrin::build_settings::update_install_helper, obrin::build_settings::update_ca_file});
}
