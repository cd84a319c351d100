// Loaded into the program under test (LD_PRELOAD), it plays the web engine's allocator thread in
// its deep sleep: parking that thread waits OBRIN_E2E_PARK_WAIT_MS (default 20000) before the
// allocator's own parking runs, as the real one waits for the thread to wake by itself.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace {

__attribute__((constructor)) void keep_to_this_process() {
  // The engine's helper processes are started with this process's environment.
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void pas_scavenger_suspend() {
  const char* text = std::getenv("OBRIN_E2E_PARK_WAIT_MS");
  const long wait_ms = text ? std::atol(text) : 20000;
  timespec left{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  using Step = void (*)();
  if (auto real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "pas_scavenger_suspend"))) real();
}
