// What the chat's window lets its content do on Windows, where the web view would otherwise keep a
// browser's habits: which context menu items stay, and which keys the program keeps for itself
// once the web view's browser keys are off. Plain facts in, the decision out; the web view host
// (content_handlers.cpp) carries it out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shell.h"
#include "platform/zoom_level.h"

namespace obrin::windows {

// One item of the web view's context menu: its unlocalised name ("copy", "saveAs") and whether it
// is a separator.
struct ContextMenuEntry {
  std::string name;
  bool separator = false;
};

// The items a chat needs: editing, spelling, copying a link, copying or saving an image. Every
// browser item (back, forward, reload, save page, print, share, inspect, view source...) and any
// item of a later runtime is dropped.
bool context_menu_item_kept(std::string_view name);

// The positions of the items that stay, in order; a separator stays only between two kept items.
std::vector<std::size_t> kept_context_menu_items(const std::vector<ContextMenuEntry>& items);

// A key press as the web view reports it: the virtual key and the modifiers held.
struct KeyPress {
  unsigned virtual_key = 0;
  bool control = false, shift = false, alt = false;
};

// What a key of the program's own does: a window command, or a zoom step (in a window with zoom).
using KeyAction = std::variant<WindowKeyCommand, ZoomChange>;

// F5 and Ctrl+R reload as the tray's "Перезагрузить", Ctrl+W closes (hides) the window, Ctrl+Q
// quits, Ctrl with plus, minus or 0 walks the zoom; nothing for any other key.
std::optional<KeyAction> program_key_action(const KeyPress& key);

}  // namespace obrin::windows
