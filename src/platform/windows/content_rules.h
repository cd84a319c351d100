// What the chat's window lets its content do on Windows, where the web view would otherwise keep a
// browser's habits: which keys the program keeps for itself once the web view's browser keys are
// off. Plain facts in, the decision out; the web view host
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
