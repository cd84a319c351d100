// The window shell on Windows: the event loop (event_loop.h), the notification-area icon
// (tray.h), message boxes and the "open" action, and top-level windows hosting the system web
// view. The web view host is built separately; this declares what the start-up takes from it.
#pragma once

#include <memory>

#include "common/app.h"
#include "platform/shell.h"
#include "platform/windows/start_failure.h"

namespace obrin::windows {

// Fails with the reason the user is told of in the fatal box.
StartResult<std::shared_ptr<WindowShell>> make_win32_shell(const AppIdentity& identity);

}  // namespace obrin::windows
