/*
 * Words a fatal error by its reason: a fixed prefix, or none, before the unchanged detail.
 */
#include "platform/fatal_error.h"

namespace obrin {

std::string fatal_error_text(const FatalError& error) {
  switch (error.reason) {
    case FatalReason::running:
      return "error while running OBRIN: " + error.detail;
    case FatalReason::setup:
      return "Failed to setup app: " + error.detail;
    case FatalReason::server_address:
      return "OBRIN_SERVER_URL: " + error.detail;
    case FatalReason::no_thread:
    case FatalReason::other:
      break;
  }
  // A value outside the enumerators ends up here too.
  return error.detail;
}

}  // namespace obrin
