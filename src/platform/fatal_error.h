// An error that ends the program: why, as the start-up knows it, and the detail. Standard error
// gets the program's own words for it; a backend that shows the user a box (Windows) words it in
// Russian by the same reason.
#pragma once

#include <string>

namespace obrin {

enum class FatalReason {
  running,         // the single instance, the desktop, a web view lost for good
  setup,           // the main window or the tray could not be made
  server_address,  // the chat server address built in (OBRIN_SERVER_URL) does not parse
  other,           // the detail says it all (a thread that could not be started)
};

struct FatalError {
  FatalReason reason = FatalReason::other;
  std::string detail;
};

// As standard error says it: "error while running OBRIN: …", "Failed to setup app: …",
// "OBRIN_SERVER_URL: …", or the detail alone.
std::string fatal_error_text(const FatalError& error);

}  // namespace obrin
