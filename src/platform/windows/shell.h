// The window shell on Windows: the event loop (event_loop.h), the notification-area icon
// (tray.h), message boxes and the "open" action, and top-level windows hosting the system web
// view. The web view host is built separately; this declares what the start-up takes from it.
#pragma once

#include <memory>

#include "common/app.h"
#include "common/result.h"
#include "platform/shell.h"

namespace obrin::windows {

Result<std::shared_ptr<WindowShell>> make_win32_shell(const AppIdentity& identity);

}  // namespace obrin::windows
