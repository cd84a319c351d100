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

std::optional<KeyAction> program_key_action(const KeyPress& key) {
  if (key.alt) return std::nullopt;
  if (!key.control) {
    if (key.virtual_key == VK_F5 && !key.shift) return WindowKeyCommand::reload;
    return std::nullopt;
  }
  switch (key.virtual_key) {
    case 'R': return key.shift ? std::nullopt : std::optional<KeyAction>(WindowKeyCommand::reload);
    case 'W': return key.shift ? std::nullopt : std::optional<KeyAction>(WindowKeyCommand::close);
    case 'Q': return key.shift ? std::nullopt : std::optional<KeyAction>(WindowKeyCommand::quit);
    case VK_OEM_PLUS:  // "=" and "+" share the key on most layouts
    case VK_ADD: return ZoomChange::in;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return ZoomChange::out;
    case '0':
    case VK_NUMPAD0: return key.shift ? std::nullopt : std::optional<KeyAction>(ZoomChange::reset);
    default: return std::nullopt;
  }
}

}  // namespace obrin::windows
