// The foreground window's process on an X11 desktop.
#pragma once

#include <cstdint>
#include <memory>

namespace obrin::linux_desktop {

// _NET_WM_PID of the window named by the root window's _NET_ACTIVE_WINDOW. It keeps one
// connection of its own (never GTK's) from query to query, and opens it again when it broke
// or $DISPLAY changed. Used by one thread at a time: the game scanning thread.
class X11Foreground {
 public:
  X11Foreground();
  ~X11Foreground();
  X11Foreground(const X11Foreground&) = delete;
  X11Foreground& operator=(const X11Foreground&) = delete;

  // 0 without an X display or when any step fails.
  std::uint32_t foreground_pid();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace obrin::linux_desktop
