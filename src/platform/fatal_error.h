// An error that ends the program: why, as the start-up knows it, and the detail. Standard error
// gets the program's own words for it; a backend that shows the user a box (Windows) words it in
// Russian by the same reason.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/window_failure.h"

namespace obrin {

enum class FatalReason {
  running,         // the single instance, the desktop, a web view lost for good
  setup,           // the main window or the tray could not be made
  server_address,  // the chat server address built in (OBRIN_SERVER_URL) does not parse
  no_thread,       // a worker thread could not be started; the detail says it
  other,           // the detail says it all
};

struct FatalError {
  FatalError() = default;
  FatalError(FatalReason reason_, std::string detail_) : reason(reason_), detail(std::move(detail_)) {}

  FatalReason reason = FatalReason::other;
  std::string detail;
  // When a window failed: the box words it by the failure's reason, never by the detail's text.
  std::optional<WindowFailure> window;
  // A backend's own words for its box, chosen by a reason of its own (the Windows shell's start);
  // empty: the box words the detail by the reason above.
  std::string for_user;
};

// A window's failure as an error that ends the program; the detail is its English text.
inline FatalError window_fatal_error(FatalReason reason, WindowFailure failure) {
  FatalError error(reason, window_failure_text(failure));
  error.window = std::move(failure);
  return error;
}

// As standard error says it: "error while running OBRIN: …", "Failed to setup app: …",
// "OBRIN_SERVER_URL: …", or the detail alone.
std::string fatal_error_text(const FatalError& error);

}  // namespace obrin
