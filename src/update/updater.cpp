/*
 * Builds the one shared updater and registers the prompt's commands; the manifest address is
 * parsed on each request, so a bad one shows up at a check, not at start-up.
 */
#include "update/updater.h"

#include "update/update_window.h"

namespace obrin::update {

std::shared_ptr<const Updater> install_updater(const AppHandle& app, WindowShell& window_shell, MessageDialogs& dialogs,
                                               UpdaterSettings settings) {
  auto updater = std::make_shared<const Updater>(Updater{std::move(settings), window_shell, dialogs});
  window_shell.add_host_command("update_later", run_update_later);
  // The captured pointer keeps the updater alive for run_update_install, whose failure callback
  // holds only a reference.
  window_shell.add_host_command("update_install",
                                [app, updater](const HostCommandCall&) { return run_update_install(app, *updater); });
  return updater;
}

std::optional<url::Url> update_manifest_url(const Updater& updater) {
  auto parsed = url::parse_url(updater.settings.client_update_url);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace obrin::update
