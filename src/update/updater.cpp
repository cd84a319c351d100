#include "update/updater.h"

#include "update/update_window.h"

namespace obrin::update {

void install_updater(const AppHandle& app, WindowShell& window_shell, UpdaterSettings settings) {
  app.manage(std::make_shared<Updater>(Updater{std::move(settings), &window_shell}));
  window_shell.add_host_command("update_later", run_update_later);
  window_shell.add_host_command("update_install", [app](const HostCommandCall&) { return run_update_install(app); });
}

std::optional<url::Url> update_manifest_url(const AppHandle& app) {
  auto updater = app.try_state<Updater>();
  if (!updater) return std::nullopt;
  auto parsed = url::parse_url(updater->settings.client_update_url);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace obrin::update
