// Per-monitor scale on Windows: the process asks for per-monitor pixels, and windows size
// themselves from logical pixels with the scale of the monitor they are on. The functions come
// from user32 at run time, with 96 dots per inch where the system has none of them.
#pragma once

#include <windows.h>

namespace obrin::windows {

inline constexpr UINT DEFAULT_DPI = 96;

// Once, before the first window: physical pixels on every monitor.
void use_per_monitor_dpi();

UINT window_dpi(HWND window);

// Logical pixels to physical ones at a scale.
int scale_to_dpi(int logical, UINT dpi);

// The outer size of a window whose inner size is given (physical pixels) at that scale.
SIZE outer_size(SIZE inner, DWORD style, DWORD extended_style, UINT dpi);

}  // namespace obrin::windows
