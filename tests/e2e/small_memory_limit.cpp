// Loaded into the program under test (LD_PRELOAD), it writes the web process memory limit and
// check interval that the program asks of the engine into OBRIN_E2E_MEMORY_RECORD ("limit MB",
// "interval S", a line each), and gives the engine OBRIN_E2E_MEMORY_LIMIT_MB instead, looked at
// every second: the program's limit itself takes gigabytes and minutes to reach.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void keep_to_this_process() {
  // The engine's helper processes are started with this process's environment.
  unsetenv("LD_PRELOAD");
}

void record(const char* what, double value) {
  const char* path = std::getenv("OBRIN_E2E_MEMORY_RECORD");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %g\n", what, value);
    std::fclose(file);
  }
}

template <class Step>
Step real(const char* name) {
  return reinterpret_cast<Step>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_memory_pressure_settings_set_memory_limit(
    void* settings, unsigned limit_mb) {
  record("limit", limit_mb);
  const char* text = std::getenv("OBRIN_E2E_MEMORY_LIMIT_MB");
  using Step = void (*)(void*, unsigned);
  if (auto step = real<Step>("webkit_memory_pressure_settings_set_memory_limit"))
    step(settings, text ? static_cast<unsigned>(std::atol(text)) : limit_mb);
}

extern "C" __attribute__((visibility("default"))) void webkit_memory_pressure_settings_set_poll_interval(
    void* settings, double interval_s) {
  record("interval", interval_s);
  using Step = void (*)(void*, double);
  if (auto step = real<Step>("webkit_memory_pressure_settings_set_poll_interval")) step(settings, 1.0);
}
