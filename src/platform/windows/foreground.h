// The process that owns the foreground window on Windows.
#pragma once

#include <cstdint>

namespace obrin::windows {

// GetForegroundWindow, then the window's process; 0 without a foreground window.
std::uint32_t foreground_pid();

}  // namespace obrin::windows
