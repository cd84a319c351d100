// The foreground window's process on an X11 desktop.
#pragma once

#include <cstdint>

namespace obrin {

// _NET_WM_PID of the window named by the root window's _NET_ACTIVE_WINDOW, on a connection of
// its own; 0 without an X display or when any step fails. Never touches GTK.
std::uint32_t x11_foreground_pid();

}  // namespace obrin
