// The update check: periodic and on-demand, the tray item that offers updates, and the
// message boxes of an on-demand check.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/app.h"
#include "common/result.h"
#include "platform/dialogs.h"
#include "platform/tray.h"
#include "update/updater.h"

namespace obrin::update {

inline constexpr const char* UPDATE_MENU_ITEM_ID = "update";
inline constexpr const char* CHECK_FOR_UPDATES_TEXT = "Проверить обновления";
inline constexpr const char* NO_UPDATE_ADDRESS_TEXT =
    "Адрес обновлений не задан при сборке (CLIENT_UPDATE_URL в chat.env).";

// The plain item "update", "Проверить обновления"; a second handle stays in UpdateState.
Result<std::shared_ptr<MenuItem>> create_update_menu_item(const AppHandle& app, TrayFactory& factory);

struct PeriodicTimes {
  std::chrono::milliseconds first{std::chrono::seconds(15)};
  std::chrono::milliseconds interval{std::chrono::seconds(21600)};  // from the end of one check
};

// A detached thread that checks for the life of the program; failures go to standard error.
// Fails only when the thread can't be created.
Result<void> start_periodic_update_checks(const AppHandle& app, std::shared_ptr<const Updater> updater,
                                          PeriodicTimes times = {});

// One check on a new detached thread; a failure is shown in a message box. Returns at once.
void start_manual_update_check(const AppHandle& app, std::shared_ptr<const Updater> updater);

// One check, to completion (download, verification, rename of the tray item, the prompt and,
// for a manual check, any message box). Not on the event-loop thread.
Result<void> check_for_updates(const AppHandle& app, const Updater& updater, bool manual);

// The tray item's text while an update is pending.
std::string install_update_item_text(const std::string& version);

// An information box titled with the product name; waits until the user dismisses it. Not on
// the event-loop thread.
void show_message(const AppHandle& app, MessageDialogs& dialogs, const std::string& text);

}  // namespace obrin::update
