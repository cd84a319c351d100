// The main window: the chat client's window, its page scripts and the policies that keep it on
// the chat server and hand every other address to the desktop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/app.h"
#include "common/result.h"
#include "common/window_labels.h"
#include "platform/dialogs.h"
#include "platform/page_events.h"
#include "platform/shell.h"
#include "shell/external_open_rules.h"
#include "shell/page_recovery.h"
#include "shell/unread.h"
#include "shell/window_state.h"
#include "url/url.h"

namespace obrin::shell {

inline constexpr const char* CONNECTION_PAGE_ASSET = "index.html";  // the connection page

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
// has the unread mark count the page's notifications, asks through the dialogs about a page that
// stops answering, and registers SplashUrl. What closing it does is the tray's to decide
// (close_main_window_to_tray).
WindowResult<std::shared_ptr<NativeWindow>> create_main_window(const AppHandle& app, WindowShell& window_shell,
                                                               const std::shared_ptr<UnreadMark>& unread,
                                                               const std::shared_ptr<MessageDialogs>& dialogs,
                                                               const url::Url& server, const std::string& site_origin,
                                                               bool start_hidden);

// The window's key hook: carries out a bound key (main_window_keys.h) at its turn; true when it
// took the key.
bool handle_main_window_key(const AppHandle& app, UnreadMark& unread, const KeyPress& press, KeyTurn turn);

// "Перезагрузить": the main window goes back to the connection page, which finds the server
// again, and is shown.
void reload_main_window(const AppHandle& app, UnreadMark& unread);

// Starts the quit sequence on a thread of its own: the page clears a shown game first.
void start_quit(const AppHandle& app);

// Leaves the minimised state, shows and focuses the main window and clears the unread mark;
// nothing when there is none. The activation token, when the desktop gave one for the request,
// lets the window take the focus.
void show_main_window(const AppHandle& app, UnreadMark& unread, const std::string& activation_token = "");

}  // namespace obrin::shell
