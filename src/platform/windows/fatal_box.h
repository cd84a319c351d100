// The fatal error box's text: the user reads it in Russian, while standard error keeps the
// program's own English words (fatal_error_text).
#pragma once

#include <string>

#include "platform/fatal_error.h"
#include "platform/window_failure.h"

namespace obrin::windows {

// The reason's sentence in Russian, the system's own words (its message, in its own language)
// after it in brackets.
std::string window_failure_for_user(const WindowFailure& failure);

// The box's whole text: the start-up's reason, then what went wrong.
std::string fatal_text_for_user(const FatalError& error);

}  // namespace obrin::windows
