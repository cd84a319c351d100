/*
 * Carries an update from manifest to prompt. The repeating background thread and the one-off
 * thread of a manual request both run the same check, which fetches the release, downloads the
 * installer, verifies its signature, renames the tray item, stores the pending update and opens
 * the prompt. The order matters: shared state changes only after the signature has passed, and the
 * prompt comes last because it reads the pending update. A failure returns to the thread that
 * started the check, which prints it or shows it in a box.
 */
#include "update/update_check.h"

#include <cstdio>
#include <future>
#include <thread>

#include "common/threads.h"
#include "update/fetch.h"
#include "update/signature.h"
#include "update/update_state.h"
#include "update/update_window.h"

namespace obrin::update {

Result<std::shared_ptr<MenuItem>> create_update_menu_item(const AppHandle& app, TrayFactory& factory) {
  MenuItemSpec spec;
  spec.id = UPDATE_MENU_ITEM_ID;
  spec.kind = MenuItemKind::plain;
  spec.text = CHECK_FOR_UPDATES_TEXT;
  spec.enabled = true;
  auto item = factory.create_menu_item(std::move(spec));
  if (!item) return item;
  auto& state = app.state<UpdateState>();
  std::lock_guard hold(state.tray_item_lock);
  state.tray_item = *item;
  return item;
}

std::string install_update_item_text(const std::string& version) { return "Установить обновление " + version; }

void show_message(const AppHandle& app, MessageDialogs& dialogs, const std::string& text) {
  const std::string title = app.product_name();
  // Waits here, never on the event loop, until the user has closed the box.
  auto closed = std::make_shared<std::promise<void>>();
  auto waited = closed->get_future();
  // On the event loop this would block the very loop that has to show the box. The callback shares
  // ownership of the promise, and the wait keeps this call open until it is fulfilled.
  app.post_to_event_loop(
      [&dialogs, title, text, closed] { dialogs.show_info(title, text, [closed] { closed->set_value(); }); });
  waited.wait();
}

Result<void> check_for_updates(const AppHandle& app, const Updater& updater, bool manual) {
  auto& state = app.state<UpdateState>();
  bool pending = false;
  {
    // Only the flag leaves this block. open_update_window takes the same lock on the event loop
    // while this thread waits for it, so holding it any longer would deadlock.
    std::lock_guard hold(state.pending_lock);
    pending = state.pending.has_value();
  }
  // Once an update is here, checking again would only download it again.
  if (pending) {
    if (manual) (void)open_update_window(app, updater.window_shell);
    return {};
  }

  const auto address = update_manifest_url(updater);
  if (!address) {
    if (manual) show_message(app, updater.dialogs, NO_UPDATE_ADDRESS_TEXT);
    return {};
  }
  const UpdaterSettings& settings = updater.settings;
  // Two levels of result: a failed fetch is an error, while a successful one without a release
  // means there is nothing to install.
  auto found = fetch_update_release(*address, app.version(), settings.context);
  if (!found) return fail(found.error());
  if (!*found) {
    if (manual) show_message(app, updater.dialogs, "У вас последняя версия OBRIN (" + app.version() + ").");
    return {};
  }
  UpdateRelease& release = **found;

  auto installer = download_installer(release, settings.context.http);
  if (!installer) return fail(installer.error());
  if (auto trusted = verify_installer_signature(*installer, release.signature, release.install.pubkey, release.version);
      !trusted)
    return fail(trusted.error());

  {
    // The rename happens on the event loop while this thread waits with the slot locked.
    std::lock_guard hold(state.tray_item_lock);
    if (state.tray_item) {
      std::shared_ptr<MenuItem> item = state.tray_item;
      // Built before the release is moved into the pending slot below. The lambda may refer to it
      // because the call waits.
      const std::string text = install_update_item_text(release.version);
      app.run_on_event_loop_and_wait([item, &text] { item->set_text(text); });
    }
  }
  {
    std::lock_guard hold(state.pending_lock);
    state.pending = PendingUpdate{std::move(release), std::move(*installer)};
  }
  (void)open_update_window(app, updater.window_shell);
  return {};
}

Result<void> start_periodic_update_checks(const AppHandle& app, std::shared_ptr<const Updater> updater,
                                          PeriodicTimes times) {
  return spawn_detached_thread([app, updater = std::move(updater), times] {
    // The wait comes first, so with the default times a check starts after 15 seconds, and a
    // failed one is simply followed by the next interval.
    std::this_thread::sleep_for(times.first);
    for (;;) {
      if (auto done = check_for_updates(app, *updater, false); !done)
        std::fprintf(stderr, "OBRIN: проверка обновлений: %s\n", done.error().c_str());
      std::this_thread::sleep_for(times.interval);
    }
  });
}

void start_manual_update_check(const AppHandle& app, std::shared_ptr<const Updater> updater) {
  spawn_detached_thread_or_exit(app, [app, updater = std::move(updater)] {
    if (auto done = check_for_updates(app, *updater, true); !done)
      show_message(app, updater->dialogs, "Не удалось проверить обновления: " + done.error());
  });
}

}  // namespace obrin::update
