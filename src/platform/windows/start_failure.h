// Why the Windows shell could not start: the reason, and what the system said of it. Standard
// error reads start_failure_text (English, as every platform-level text); the fatal box words it
// in Russian by the reason (fatal_box.h).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace obrin::windows {

enum class StartFailureReason {
  com_refused,         // the thread's apartment could not be made
  loader_not_loaded,   // the loader library beside the program cannot be loaded
  loader_not_ours,     // a library of that name without the loader's entry points
  runtime_missing,     // no web view runtime is installed
  runtime_too_old,     // the installed runtime is older than the program needs
  event_loop_refused,  // the event loop's window could not be made
  web_view_refused,    // the runtime refused to start the web view's environment
  web_view_late,       // the environment did not come in the time allowed
  quitting,            // the program was asked to end meanwhile (the last reason)
};

struct StartFailure {
  StartFailureReason reason = StartFailureReason::web_view_refused;
  // The system's own words, the library's path, or the installed runtime's version; may be empty.
  std::string cause;
};

template <class T>
using StartResult = std::expected<T, StartFailure>;

inline std::unexpected<StartFailure> start_failed(StartFailureReason reason, std::string cause = {}) {
  return std::unexpected(StartFailure{reason, std::move(cause)});
}

// "cannot start the web view (…)": the reason's words, the cause in brackets.
std::string start_failure_text(const StartFailure& failure);

}  // namespace obrin::windows
