// The window shell on Linux: GTK 3 windows hosting WebKitGTK web views, the GLib main loop as
// the event loop, page assets under our own scheme, and the desktop's default URL handler.
#pragma once

#include <memory>
#include <string>

#include "common/app.h"
#include "platform/shell.h"

namespace obrin::linux_desktop {

// Initialises GTK; fails without a display. Call on the process's first thread.
Result<std::shared_ptr<WindowShell>> make_gtk_shell(const AppIdentity& identity);

}  // namespace obrin::linux_desktop
