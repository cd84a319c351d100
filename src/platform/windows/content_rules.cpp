#include "platform/windows/content_rules.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace obrin::windows {

bool context_menu_item_kept(std::string_view name) {
  static constexpr std::array<std::string_view, 14> KEPT = {
      "cut",      "copy",      "paste",           "pasteAndMatchStyle", "selectAll",         "undo",  "redo",
      "spellCheck", "emoji",   "copyLinkLocation", "copyLinkText",      "copyImage", "copyImageLocation", "saveImageAs",
  };
  return std::find(KEPT.begin(), KEPT.end(), name) != KEPT.end();
}

std::vector<std::size_t> kept_context_menu_items(const std::vector<ContextMenuEntry>& items) {
  std::vector<std::size_t> kept;
  bool separator_pending = false;  // shown only if a kept item follows
  std::size_t separator_at = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].separator) {
      if (!kept.empty() && !separator_pending) {
        separator_pending = true;
        separator_at = i;
      }
      continue;
    }
    if (!context_menu_item_kept(items[i].name)) continue;
    if (separator_pending) kept.push_back(separator_at);
    separator_pending = false;
    kept.push_back(i);
  }
  return kept;
}

std::optional<ZoomChange> zoom_key(const VirtualKeyPress& key) {
  if (key.alt || !key.control) return std::nullopt;
  switch (key.virtual_key) {
    case VK_OEM_PLUS:  // "=" and "+" share the key on most layouts
    case VK_ADD: return ZoomChange::in;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return ZoomChange::out;
    case '0':
    case VK_NUMPAD0: return key.shift ? std::nullopt : std::optional<ZoomChange>(ZoomChange::reset);
    default: return std::nullopt;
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
