#include "platform/windows/content_rules.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace obrin::windows {

std::optional<ZoomChange> zoom_key(const VirtualKeyPress& key) {
  if (key.alt || !key.control) return std::nullopt;
  switch (key.virtual_key) {
    case VK_OEM_PLUS:  // "=" and "+" share the key on most layouts
    case VK_ADD:
      return ZoomChange::in;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      return ZoomChange::out;
    case '0':
    case VK_NUMPAD0:
      return key.shift ? std::nullopt : std::optional<ZoomChange>(ZoomChange::reset);
    default:
      return std::nullopt;
  }
}

KeyPress window_key(const VirtualKeyPress& key) {
  KeyPress press;
  press.ctrl = key.control;
  press.shift = key.shift;
  press.alt = key.alt;
  if (key.virtual_key >= VK_F1 && key.virtual_key <= VK_F24)
    press.key = "F" + std::to_string(key.virtual_key - VK_F1 + 1);
  else if (key.virtual_key >= 'A' && key.virtual_key <= 'Z')
    press.key = std::string(1, static_cast<char>(key.virtual_key - 'A' + 'a'));
  else if (key.virtual_key >= '0' && key.virtual_key <= '9')
    press.key = std::string(1, static_cast<char>(key.virtual_key));
  return press;
}

}  // namespace obrin::windows
