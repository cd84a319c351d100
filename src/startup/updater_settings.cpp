/*
 * Gathers build settings, process arguments and the installer marker into the one structure the
 * updater works from; it only copies values and checks none of them.
 */
#include "app_info.h"
#include "startup/startup.h"

namespace obrin::startup {

update::UpdaterSettings make_updater_settings(const BuildSettings& settings, const std::vector<std::string>& arguments,
                                              std::span<const char> installer_marker,
                                              const std::filesystem::path& executable) {
  update::UpdaterSettings updater;
  updater.client_update_url = settings.client_update_url;
  updater.context.target = update::running_target(installer_marker);
  updater.context.install.pubkey = settings.update_pubkey;
  updater.context.install.product_name = app_info::product_name;
  // Drops the program path: {"app", "--autostart"} leaves "--autostart". The test keeps begin() +
  // 1 valid when there are no arguments.
  if (!arguments.empty()) updater.context.install.process_args.assign(arguments.begin() + 1, arguments.end());
  updater.context.http.ca_bundle = settings.update_ca_file;
  updater.context.install.privilege_command = settings.update_privilege_command;
  updater.context.install.install_helper = settings.update_install_helper;
  updater.context.install.restart_program = executable;
  return updater;
}

}  // namespace obrin::startup
