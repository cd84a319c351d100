// Background threads: detached, never joined, ending with the process.
#pragma once

#include <functional>

#include "common/app.h"
#include "common/result.h"

namespace obrin {

// The fatal text when the system refuses a new thread.
inline constexpr const char* SPAWN_FAILED_TEXT = "failed to spawn thread";

// Starts work on a new detached thread; fails with SPAWN_FAILED_TEXT when the system can't
// create one (no exception escapes).
Result<void> spawn_detached_thread(std::function<void()> work);

// The same for a handler that has no one to hand a failure to: a refused thread is fatal, its
// text goes to standard error and the application is asked to exit with status 1.
void spawn_detached_thread_or_exit(const AppHandle& app, std::function<void()> work);

}  // namespace obrin
