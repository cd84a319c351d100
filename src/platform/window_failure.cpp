#include "platform/window_failure.h"

namespace obrin {
namespace {

const char* reason_text(WindowFailureReason reason) {
  switch (reason) {
    case WindowFailureReason::label_taken:
      return "a window of this label exists already";
    case WindowFailureReason::not_created:
      return "cannot create the window";
    case WindowFailureReason::web_view_not_created:
      return "cannot create the window's web view";
    case WindowFailureReason::web_view_not_answering:
      return "the web view does not answer";
    case WindowFailureReason::web_view_not_set_up:
      return "cannot set up the web view";
    case WindowFailureReason::handlers_refused:
      return "cannot register the web view's handlers";
    case WindowFailureReason::scripts_refused:
      return "cannot add the page scripts";
    case WindowFailureReason::web_view_late:
      return "the window's web view was not made in the time allowed";
    case WindowFailureReason::web_view_lost:
      return "the web view's browser process ended and cannot be started again";
    case WindowFailureReason::no_address:
      return "the window cannot tell its address";
    case WindowFailureReason::quitting:
      return "the program is ending";
  }
  return "the window failed";
}

}  // namespace

std::string window_failure_text(const WindowFailure& failure) {
  std::string text = reason_text(failure.reason);
  if (!failure.cause.empty()) text += " (" + failure.cause + ")";
  return text;
}

}  // namespace obrin
