// The tray on Linux: a status item and its menu on the session bus.
#pragma once

#include <memory>

#include "platform/tray.h"

namespace obrin::linux_desktop {

Result<std::shared_ptr<MenuItem>> make_tray_menu_item(MenuItemSpec spec);
// Exports the item and its menu and registers with the desktop's watcher now and whenever one
// appears. Fails without a session bus. Call on the event-loop thread.
Result<std::shared_ptr<TrayIcon>> make_tray_icon(TraySpec spec);

}  // namespace obrin::linux_desktop
