// The fatal error box's text: the user reads it in Russian, while standard error keeps the
// program's own English words (fatal_error_text).
#pragma once

#include <string>

#include "platform/fatal_error.h"
#include "platform/window_failure.h"
#include "platform/windows/start_failure.h"

namespace obrin::windows {

// The reason's sentence in Russian, the system's own words (its message, in its own language)
// after it in brackets.
std::string window_failure_for_user(const WindowFailure& failure);

// What the user is told when the system has no web view runtime; names the runtime to install.
inline constexpr const char* MISSING_RUNTIME_TEXT =
    "не найдена среда выполнения Microsoft Edge WebView2 Runtime, без которой OBRIN не может показать "
    "свои окна. Установите Microsoft Edge WebView2 Runtime и запустите OBRIN снова.";

// What the user is told when the installed runtime is older: names it, its version and the
// version needed.
std::string old_runtime_text(const std::string& installed);

// Why the shell could not start, in Russian by the reason, with what the user can do.
std::string start_failure_for_user(const StartFailure& failure);

// The box's whole text: the start-up's reason, then what went wrong.
std::string fatal_text_for_user(const FatalError& error);

}  // namespace obrin::windows
