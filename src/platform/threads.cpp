/*
 * Runs work on a detached thread; a failed start becomes an error result, not an exception.
 */
#include "platform/threads.h"

#include <system_error>
#include <thread>

namespace obrin {

Result<void> spawn_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return fail(SPAWN_FAILED_TEXT);
  }
  return {};
}

}  // namespace obrin
