// Why a window could not be made, or lost its web view for good: the reason, and what the system
// said of it. Standard error and logs read window_failure_text (English, as every platform-level
// text); a backend that shows the user a box words it in the user's language by the reason.
#pragma once

#include <expected>
#include <string>

namespace obrin {

enum class WindowFailureReason {
  label_taken,             // a window of that label is open already
  not_created,             // the system refused the window itself
  web_view_not_created,    // the web view could not be made
  web_view_not_answering,  // made, but it gives no view
  web_view_not_set_up,     // its settings were refused
  handlers_refused,        // a handler of the window's policies was refused
  scripts_refused,         // a page script was refused
  web_view_late,           // not made in the time allowed
  web_view_lost,           // its browser process ended and no new one could be started
  no_address,              // the window cannot tell its address
  quitting,                // the program ended meanwhile (the last reason)
};

struct WindowFailure {
  WindowFailureReason reason = WindowFailureReason::not_created;
  std::string cause;  // the system's or the engine's own words, or the label; may be empty
};

template <class T>
using WindowResult = std::expected<T, WindowFailure>;

inline std::unexpected<WindowFailure> window_failed(WindowFailureReason reason, std::string cause = {}) {
  return std::unexpected(WindowFailure{reason, std::move(cause)});
}

// "cannot create the window's web view (…)": the reason's words, the cause in brackets.
std::string window_failure_text(const WindowFailure& failure);

}  // namespace obrin
