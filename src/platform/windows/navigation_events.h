// The web view's word on a top-level load that ended without its page, and on a server
// certificate it refused, turned into the plain facts the window's hook judges
// (platform/page_events.h). A refused certificate is never let through: the request is
// cancelled, whatever the hook then does.
#pragma once

#include <WebView2.h>

#include <functional>
#include <optional>

#include "platform/page_events.h"

namespace obrin::windows {

// What an error status of a failed navigation means for the program; none: not a failure the
// program answers (the server's own answer, such as a page asking for a password).
std::optional<LoadFailureKind> load_failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status);

// Why a certificate was refused, for a status that is a certificate's; none for any other.
std::optional<CertificateProblem> certificate_problem(COREWEBVIEW2_WEB_ERROR_STATUS status);

struct NavigationHooks {
  // A top-level load failed (true: the hook sent the window elsewhere); event-loop thread.
  std::function<bool(const PageLoadFailure&)> load_failed;
};

// Registers the handlers; a runtime without certificate events has nothing to cancel there (it
// shows its own page, which the failed load then replaces).
HRESULT install_navigation_handlers(ICoreWebView2* view, NavigationHooks hooks);

}  // namespace obrin::windows
