/*
 * Starts detached threads and turns the std::system_error of a refused start into a Result, which
 * the second function makes into an exit request.
 */
#include "common/threads.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace obrin {

Result<void> spawn_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return fail(SPAWN_FAILED_TEXT);
  }
  // Success means that the thread was started, not that the work is done.
  return {};
}

void spawn_detached_thread_or_exit(const AppHandle& app, std::function<void()> work) {
  if (auto started = spawn_detached_thread(std::move(work)); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    app.request_exit(1);
  }
}

}  // namespace obrin
