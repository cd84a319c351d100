// The web view's context menu: the engine's menu is replaced by the program's own list
// (platform/context_menu.h), built from what the engine says lies under the pointer. The engine's
// own actions stay where they do the job (clipboard, spelling), with the program's texts.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace obrin::linux_desktop {

// The acts of the menu that the window carries out.
struct ContextMenuActs {
  // Hands an address to the desktop's browser (only ever given what the menu's rule lets out).
  std::function<void(const std::string& url)> open_link;
  // Saves the address to exactly the file the user chose; replace: the user agreed to replace it.
  std::function<void(const std::string& url, const std::string& path, bool replace)> save_as;
};

// The menu lives as long as the view.
void attach_context_menu(GtkWindow* window, WebKitWebView* view, ContextMenuActs acts);

}  // namespace obrin::linux_desktop
