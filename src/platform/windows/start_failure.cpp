#include "platform/windows/start_failure.h"

namespace obrin::windows {
namespace {

const char* reason_words(StartFailureReason reason) {
  switch (reason) {
    case StartFailureReason::com_refused:
      return "cannot start COM";
    case StartFailureReason::loader_not_loaded:
      return "cannot load the web view's loader library";
    case StartFailureReason::loader_not_ours:
      return "the library is not the web view's loader";
    case StartFailureReason::runtime_missing:
      return "no web view runtime (Microsoft Edge WebView2 Runtime) is installed";
    case StartFailureReason::runtime_too_old:
      return "the web view runtime installed is too old";
    case StartFailureReason::event_loop_refused:
      return "cannot start the event loop";
    case StartFailureReason::web_view_refused:
      return "cannot start the web view";
    case StartFailureReason::web_view_late:
      return "the web view did not start within a minute";
    case StartFailureReason::quitting:
      return "the program is ending";
  }
  return "the web view cannot start";
}

}  // namespace

std::string start_failure_text(const StartFailure& failure) {
  std::string text = reason_words(failure.reason);
  if (!failure.cause.empty()) text += " (" + failure.cause + ")";
  return text;
}

}  // namespace obrin::windows
