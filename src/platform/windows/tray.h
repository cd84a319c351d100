// The notification-area icon on Windows (Shell_NotifyIconW) with the program's icon resource
// 32512 and a popup menu. Everything here runs on the event-loop thread, which owns the icon's
// hidden window; the window shell hands its TrayFactory calls to make_win32_tray_factory's.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/tray.h"

namespace obrin::windows {

inline constexpr int PROGRAM_ICON_RESOURCE = 32512;
// The message the notification area sends to the icon's window; lParam is the mouse message.
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 2;

std::unique_ptr<TrayFactory> make_win32_tray_factory();

// The hidden window behind an icon made by the factory, for tests that play the notification area.
HWND tray_window(const TrayIcon& icon);

}  // namespace obrin::windows
