// The web view's settings and events through which the chat's content could reach a browser's
// features on Windows: developer tools, browser keys, the status bar, saved passwords and form
// data, the context menu, other programs' URI schemes and HTTP authentication. Each event is
// turned into the plain facts the rules above the backend judge, and their answer is carried out.
#pragma once

#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "platform/windows/content_rules.h"
#include "platform/windows/context_menu_handler.h"

namespace obrin::windows {

// Developer tools, the status bar, browser keys, password saving and form autofill off. A runtime
// too old for a setting lacks the feature too; one that refuses a setting it has fails the call.
HRESULT apply_content_settings(ICoreWebView2* view);

// What the handlers ask of the window; all on the event-loop thread.
struct ContentHooks {
  // The address of the top-level document being loaded or shown.
  std::function<std::string()> top_document_address;
  // An HTTP authentication for the address may be asked of the user.
  std::function<bool(const std::string& address, bool top_document)> authentication_allowed;
  // A page asked to open an address with another program; the window's rule decides.
  std::function<void(const std::string& address, bool user_initiated)> external_address;
  // A key of the program's own; the zoom keys only where zoom_level is given.
  // A key that the program's key table may take (true: taken, the page does not get it).
  std::function<bool(const KeyPress&)> key_pressed;
  std::function<void(ZoomChange)> zoom;
  // The context menu, the program's own in place of the runtime's.
  ContextMenuHooks context_menu;
};

// Registers the handlers; a runtime without an event has nothing to handle.
HRESULT install_content_handlers(ICoreWebView2* view, ICoreWebView2Controller* controller, ContentHooks hooks);

}  // namespace obrin::windows
