// The main window's own keys, as in other desktop chat clients: F5 and Ctrl+R reload (the tray's
// "Перезагрузить"), Ctrl+W hides the window as its close button does, Ctrl+Q quits (the tray's
// "Выход"). Every other key belongs to the page.
#pragma once

#include <optional>

#include "platform/page_events.h"

namespace obrin::shell {

enum class WindowCommand { reload, hide, quit };

struct KeyBinding {
  const char* key;
  bool ctrl;
  bool shift;
  WindowCommand command;
  // A page may take reload keys for its own use, as in a browser; closing and quitting are the
  // user's and are taken before the page can keep them.
  KeyTurn turn;
};

inline constexpr KeyBinding MAIN_WINDOW_KEYS[] = {
    {"F5", false, false, WindowCommand::reload, KeyTurn::after_page},
    {"r", true, false, WindowCommand::reload, KeyTurn::after_page},
    {"r", true, true, WindowCommand::reload, KeyTurn::after_page},
    {"w", true, false, WindowCommand::hide, KeyTurn::before_page},
    {"q", true, false, WindowCommand::quit, KeyTurn::before_page},
};

// The binding of a key with exactly its modifiers, if any.
std::optional<KeyBinding> main_window_key_binding(const KeyPress& press);

}  // namespace obrin::shell
