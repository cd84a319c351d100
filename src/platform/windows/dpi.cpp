/*
 * Finds the newer user32 functions by name while running, so that the program still starts on
 * systems without them, and turns to older calls when one is missing or fails. The scale from
 * window_dpi feeds scale_to_dpi, and outer_size then adds the frame to the physical size.
 */
#include "platform/windows/dpi.h"

namespace obrin::windows {
namespace {

template <class Function>
Function from_user32(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

void use_per_monitor_dpi() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set = from_user32<SetContext>("SetProcessDpiAwarenessContext")) {
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
  }
  SetProcessDPIAware();  // systems before Windows 10: one scale for every monitor
}

UINT window_dpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  static const auto for_window = from_user32<ForWindow>("GetDpiForWindow");
  if (for_window) {
    // Zero means the window's scale could not be had; the screen's value is used instead.
    if (const UINT dpi = for_window(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DEFAULT_DPI;
}

// MulDiv rounds to the nearest whole pixel: at 120, 800 becomes 1000 and 101 becomes 126 (from
// 126.25).
int scale_to_dpi(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), DEFAULT_DPI); }

SIZE outer_size(SIZE inner, DWORD style, DWORD extended_style, UINT dpi) {
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = from_user32<Adjust>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, inner.cx, inner.cy};
  if (!(adjust_for_dpi && adjust_for_dpi(&rect, style, FALSE, extended_style, dpi)))
    AdjustWindowRectEx(&rect, style, FALSE, extended_style);
  // The frame pushes left and top below zero, so the size is the difference, not right and bottom
  // alone.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace obrin::windows
