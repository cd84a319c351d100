#include "platform/windows/start_failure.h"

namespace obrin::windows {

std::string start_failure_text(const StartFailure& failure) {
  const char* words = "the web view cannot start";
  switch (failure.reason) {
    case StartFailureReason::com_refused:
      words = "cannot start COM";
      break;
    case StartFailureReason::loader_not_loaded:
      words = "cannot load the web view's loader library";
      break;
    case StartFailureReason::loader_not_ours:
      words = "the library is not the web view's loader";
      break;
    case StartFailureReason::runtime_missing:
      words = "no web view runtime (Microsoft Edge WebView2 Runtime) is installed";
      break;
    case StartFailureReason::runtime_too_old:
      words = "the web view runtime installed is too old";
      break;
    case StartFailureReason::event_loop_refused:
      words = "cannot start the event loop";
      break;
    case StartFailureReason::web_view_refused:
      words = "cannot start the web view";
      break;
    case StartFailureReason::web_view_late:
      words = "the web view did not start within a minute";
      break;
    case StartFailureReason::quitting:
      words = "the program is ending";
      break;
  }
  std::string text = words;
  if (!failure.cause.empty()) text += " (" + failure.cause + ")";
  return text;
}

}  // namespace obrin::windows
