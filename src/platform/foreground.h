// The process that owns the window in the foreground.
#pragma once

#include <cstdint>
#include <functional>

namespace obrin {

// Answers the foreground window's process id, or 0 when there is no foreground window or its
// owner can't be found. Called from the game scanning thread, never from the event loop.
using ForegroundProcessQuery = std::function<std::uint32_t()>;

}  // namespace obrin
