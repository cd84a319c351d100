// The main window: the chat client's window, its page scripts and the policies that keep it on
// the chat server and hand every other address to the desktop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.h"
#include "common/result.h"
#include "platform/shell.h"
#include "url/url.h"
#include "shell/external_open_rules.h"
#include "shell/window_state.h"

namespace obrin::shell {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* CONNECTION_PAGE_ASSET = "index.html";  // the connection page

// The address of the connection page, as the new main window reported it; the tray's reload
// goes back there.
struct SplashUrl {
  std::string url;
};

// The ASCII serialization of the origin of the update manifest address: "" when it does not
// parse, "null" when its origin is opaque.
std::string site_origin_text(std::string_view client_update_url);

// The three page scripts of the main window, in order: the server global, the site global and
// the bridge script.
std::vector<std::string> main_window_page_scripts(const url::Url& server, const std::string& site_origin,
                                                  std::string_view bridge_script);

// Allow or cancel a top-level navigation; a cancelled address goes to the desktop's handler when
// the gate lets it. A move that a user's action inside a frame started is cancelled.
bool main_window_navigation_allowed(WindowShell& window_shell, ExternalOpenGate& gate, const url::Origin& server_origin,
                                    const PageRequest& request);

// A request for a new window: the address goes to the desktop's handler when the gate lets it;
// the web view never opens a window.
void main_window_new_window(WindowShell& window_shell, ExternalOpenGate& gate, const url::Origin& server_origin,
                            const PageRequest& request);

// Microphone, camera, notifications, clipboard reading and device listing are granted to the
// chat server's pages, asked by the chat itself (the requesting frame of the chat's origin, where
// the engine tells it); every other request gets the web view's own handling. Never deny.
PermissionAnswer main_window_permission_answer(PermissionKind kind, const Result<std::string>& current_page,
                                               const std::optional<std::string>& requesting_frame,
                                               const url::Origin& server_origin);

// Hands http, https and mailto addresses to the desktop's default handler (mailto with only its
// message fields); ignores the rest.
void open_external(WindowShell& window_shell, const std::string& address);

// Builds the main window with its scripts and policies (the window shell restores its geometry),
// installs the close handling (close hides) and registers SplashUrl.
Result<std::shared_ptr<NativeWindow>> create_main_window(const AppHandle& app, WindowShell& window_shell, const url::Url& server,
                                                         const std::string& site_origin, bool start_hidden);

// Leaves the minimised state, shows and focuses the main window; nothing when there is none.
// The activation token, when the desktop gave one for the request, lets the window take the focus.
void show_main_window(const AppHandle& app, const std::string& activation_token = "");

}  // namespace obrin::shell
