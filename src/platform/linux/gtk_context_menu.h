// The web view's context menu: the engine's menu is replaced by the program's own list
// (platform/context_menu.h), built from what the engine says lies under the pointer. The engine's
// own actions stay where they do the job (clipboard, spelling), with the program's texts.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace obrin::linux_desktop {

// open_link hands an address to the desktop's browser (it is only ever given what the menu's
// rule lets out). The menu lives as long as the view.
void attach_context_menu(GtkWindow* window, WebKitWebView* view, std::function<void(const std::string&)> open_link);

}  // namespace obrin::linux_desktop
