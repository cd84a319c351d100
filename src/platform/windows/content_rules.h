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
struct VirtualKeyPress {
  unsigned virtual_key = 0;
  bool control = false, shift = false, alt = false;
};

// Ctrl with plus, minus or 0 walks the zoom (in a window with zoom); none for any other key.
std::optional<ZoomChange> zoom_key(const VirtualKeyPress& key);

// The key as the program's key table names it ("F5", "r" for R, with or without Shift), whatever
// the keyboard layout; an empty name for a key the table cannot hold.
KeyPress window_key(const VirtualKeyPress& key);

}  // namespace obrin::windows
