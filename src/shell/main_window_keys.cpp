/*
 * Looks a key press up in MAIN_WINDOW_KEYS with Ctrl and Shift matched exactly: Ctrl+W finds its
 * binding, Ctrl+Shift+W finds none.
 */
#include "shell/main_window_keys.h"

#include <string_view>

namespace obrin::shell {

std::optional<KeyBinding> main_window_key_binding(const KeyPress& press) {
  if (press.alt || press.super) return std::nullopt;
  for (const auto& binding : MAIN_WINDOW_KEYS)
    if (press.key == std::string_view(binding.key) && press.ctrl == binding.ctrl && press.shift == binding.shift)
      return binding;
  return std::nullopt;
}

}  // namespace obrin::shell
