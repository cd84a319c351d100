// The tray: the icon in the notification area and its menu, the way back to the hidden main
// window and the only way to quit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/app.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "platform/tray.h"
#include "shell/unread.h"

namespace obrin::shell {

// What the tray takes from the update check: its menu item and the action behind it.
struct TrayUpdateHooks {
  std::function<Result<std::shared_ptr<MenuItem>>(TrayFactory&)> create_menu_item;
  std::function<void()> start_manual_check;
};

// The tray, held by start-up until the program ends. The handler keeps the two tick items to
// read and set their ticks.
struct Tray {
  std::shared_ptr<TrayIcon> icon;
  std::shared_ptr<MenuItem> autostart_item;
  std::shared_ptr<MenuItem> game_item;
};

// What the tray's items switch and show; each lives as long as the program.
struct TrayParts {
  AutostartEntry& autostart;
  std::shared_ptr<UnreadMark> unread;  // shown on the icon from now on
  TrayUpdateHooks update;
};

// Builds the menu and the icon. GameState must be registered. The autostart tick shows the
// entry's state, off when it cannot be read. A failure to create an item, the menu or the icon
// is returned.
Result<std::shared_ptr<Tray>> build_tray(const AppHandle& app, TrayFactory& factory, TrayParts parts);

// Whether closing the main window may only hide it: only while a notification area shows the
// tray, from which the window can come back.
bool window_can_come_back(const Tray& tray);

// Closing the main window hides it while the tray can bring it back; on a desktop without a
// notification area nothing could, so closing quits as the tray's "Выход" would (also once the
// tray is gone).
void close_main_window_to_tray(const AppHandle& app, NativeWindow& main_window, std::weak_ptr<const Tray> tray);

}  // namespace obrin::shell
