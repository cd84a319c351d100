// The tray: the icon in the notification area and its menu, the way back to the hidden main
// window and the only way to quit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/app.h"
#include "platform/tray.h"

namespace obrin::shell {

// What the tray takes from the update check: its menu item and the action behind it.
struct TrayUpdateHooks {
  std::function<Result<std::shared_ptr<MenuItem>>(TrayFactory&)> create_menu_item;
  std::function<void(const AppHandle&)> start_manual_check;
};

// The tray as registered with the application, alive until the program ends. The handler keeps
// the two tick items to read and set their ticks.
struct Tray {
  std::shared_ptr<TrayIcon> icon;
  std::shared_ptr<MenuItem> autostart_item;
  std::shared_ptr<MenuItem> game_item;
};

// Builds the menu and the icon and registers Tray. GameState must be registered, and the
// autostart entry when there is one (without it the autostart tick shows off). A failure to
// create an item, the menu or the icon is returned.
Result<void> build_tray(const AppHandle& app, TrayFactory& factory, TrayUpdateHooks update);

// On the event-loop thread, with the id of the chosen item; unknown ids are ignored.
void handle_tray_menu_event(const AppHandle& app, const Tray& tray, const TrayUpdateHooks& update,
                            const std::string& item_id);

// On the event-loop thread: the release of the left button shows the main window.
void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);

// "Перезагрузить": the main window goes back to the connection page, which finds the server
// again, and is shown.
void reload_main_window(const AppHandle& app);

// Starts the quit sequence on a thread of its own: the page clears a shown game first.
void start_quit(const AppHandle& app);

// Whether closing the main window may only hide it: only while a notification area shows the
// tray, from which the window can come back.
bool window_can_come_back(const AppHandle& app);

}  // namespace obrin::shell
