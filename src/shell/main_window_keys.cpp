#include "shell/main_window_keys.h"

#include <string_view>

#include "shell/main_window.h"
#include "shell/tray_menu.h"

namespace obrin::shell {

std::optional<KeyBinding> main_window_key_binding(const KeyPress& press) {
  if (press.alt || press.super) return std::nullopt;
  for (const auto& binding : MAIN_WINDOW_KEYS)
    if (press.key == std::string_view(binding.key) && press.ctrl == binding.ctrl && press.shift == binding.shift)
      return binding;
  return std::nullopt;
}

bool handle_main_window_key(const AppHandle& app, const KeyPress& press, KeyTurn turn) {
  auto binding = main_window_key_binding(press);
  if (!binding || binding->turn != turn) return false;
  switch (binding->command) {
    case WindowCommand::reload:
      reload_main_window(app);
      break;
    case WindowCommand::hide:
      // The close button's road: hidden while the tray can bring it back, else the quit.
      if (auto window = app.window(MAIN_WINDOW_LABEL)) window->close();
      break;
    case WindowCommand::quit:
      start_quit(app);
      break;
  }
  return true;
}

}  // namespace obrin::shell
