/*
 * Asks the system which process owns the window in the foreground at the moment of the call.
 */
#include "platform/windows/foreground.h"

#include <windows.h>

namespace obrin::windows {

std::uint32_t foreground_pid() {
  HWND window = GetForegroundWindow();
  if (!window) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

}  // namespace obrin::windows
