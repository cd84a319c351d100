#include "shell/main_window.h"

#include <optional>

#include "common/json_literal.h"
#include "common/page_assets.h"
#include "common/threads.h"
#include "game/game_state.h"
#include "platform/zoom_level.h"
#include "shell/chat_file_links.h"
#include "shell/main_window_keys.h"
#include "shell/page_dialog_rules.h"
#include "shell/page_hang.h"
#include "shell/page_recovery.h"

namespace obrin::shell {

std::string site_origin_text(std::string_view client_update_url) {
  auto parsed = url::parse_url(client_update_url);
  if (!parsed) return "";
  return url::serialize_origin(url::origin_of(*parsed));
}

std::vector<std::string> main_window_page_scripts(const url::Url& server, const std::string& site_origin,
                                                  std::string_view bridge_script) {
  return {
      "window.__OBRIN_SERVER__ = " + json_string_literal(server.href()) + ";",
      "window.__OBRIN_SITE__ = " + json_string_literal(site_origin) + ";",
      std::string(bridge_script),
  };
}

void open_external(WindowShell& window_shell, const std::string& address) {
  auto parsed = url::parse_url(address);
  if (!parsed) return;
  if (auto handed = address_for_handler(*parsed)) window_shell.open_uri(*handed);
}

namespace {

bool has_origin(const std::string& address, const url::Origin& origin) {
  auto parsed = url::parse_url(address);
  return parsed && url::same_origin(url::origin_of(*parsed), origin);
}

// The request as the gate is to judge it: a word of intent counts only from the chat's own top
// document; none when there is nothing to hand out (the user's action then stays unspent).
std::optional<PageRequest> for_handler(const url::Origin& server_origin, PageRequest request) {
  auto parsed = url::parse_url(request.address);
  if (!parsed || !address_for_handler(*parsed)) return std::nullopt;
  if (request.open_intent && !has_origin(request.top_document, server_origin)) request.open_intent.reset();
  return request;
}

// The handler hears of the address only when a user's action started the request.
void open_external_if_admitted(WindowShell& window_shell, ExternalOpenGate& gate, const url::Origin& server_origin,
                               const PageRequest& request) {
  auto judged = for_handler(server_origin, request);
  if (judged && gate.admit(*judged)) open_external(window_shell, request.address);
}

}  // namespace

bool main_window_navigation_allowed(WindowShell& window_shell, ExternalOpenGate& gate, const url::Origin& server_origin,
                                    const PageRequest& request) {
  const std::string& address = request.address;
  // Of our own pages only the connection page, which the host loads itself: a chat page that
  // sent the window to another of them (the update prompt's) would show it where it does not
  // belong. A frame's click moves the whole page nowhere, not even back to the connection page.
  if (is_local_page_url(address))
    return address == local_page_url(CONNECTION_PAGE_ASSET) && !started_in_a_foreign_frame(request, server_origin);
  auto parsed = url::parse_url(address);
  if (parsed && (url::same_origin(url::origin_of(*parsed), server_origin) || parsed->scheme == "about"))
    return !started_in_a_foreign_frame(request, server_origin);
  open_external_if_admitted(window_shell, gate, server_origin, request);
  return false;
}

void main_window_new_window(WindowShell& window_shell, ExternalOpenGate& gate, const url::Origin& server_origin,
                            const PageRequest& request) {
  open_external_if_admitted(window_shell, gate, server_origin, request);
}

PermissionAnswer main_window_permission_answer(PermissionKind kind, const Result<std::string>& current_page,
                                               const std::optional<std::string>& requesting_frame,
                                               const url::Origin& server_origin) {
  switch (kind) {
    case PermissionKind::microphone:
    case PermissionKind::camera:
    case PermissionKind::notifications:
    case PermissionKind::clipboard_read:
    case PermissionKind::media_device_list:
      break;
    default:
      return PermissionAnswer::use_default;
  }
  auto of_the_chat = [&server_origin](const std::string& address) {
    auto parsed = url::parse_url(address);
    return parsed && url::same_origin(url::origin_of(*parsed), server_origin);
  };
  // A frame of another origin inside the chat (a player, a link preview) is not the chat.
  if (requesting_frame && !of_the_chat(*requesting_frame)) return PermissionAnswer::use_default;
  if (!current_page || !of_the_chat(*current_page)) return PermissionAnswer::use_default;
  return PermissionAnswer::allow;
}

WindowResult<std::shared_ptr<NativeWindow>> create_main_window(const AppHandle& app, WindowShell& window_shell,
                                                               const std::shared_ptr<UnreadMark>& unread,
                                                               const std::shared_ptr<MessageDialogs>& dialogs,
                                                               const url::Url& server, const std::string& site_origin,
                                                               bool start_hidden) {
  const auto bridge = find_page_asset("bridge.js");
  const url::Origin server_origin = url::origin_of(server);

  WindowSpec spec;
  spec.label = MAIN_WINDOW_LABEL;
  spec.start_asset = CONNECTION_PAGE_ASSET;
  spec.title = "OBRIN";
  spec.width = 1280;
  spec.height = 800;
  spec.min_width = 940;
  spec.min_height = 560;
  spec.background = Rgba{0x12, 0x10, 0x1a, 0xff};
  spec.page_scripts = main_window_page_scripts(server, site_origin, bridge ? bridge->content : "");
  auto recovery = std::make_shared<PageRecovery>();
  // One gate for both roads to the desktop's handler.
  auto gate = std::make_shared<ExternalOpenGate>();
  spec.navigation_policy = [&window_shell, gate, server_origin, recovery](const PageRequest& request) {
    return take_trouble_page_opening(*recovery, request.address) ||
           main_window_navigation_allowed(window_shell, *gate, server_origin, request);
  };
  auto hang = std::make_shared<HangWatch>();
  spec.page_committed = [app, &window_shell, recovery, server, hang](const std::string& committed) {
    hang_ended(*hang);
    check_chat_certificate(app, window_shell, recovery, server, committed);
  };
  spec.page_process_ended = [app, recovery] { recover_from_page_end(app, *recovery, TroubleClock::now()); };
  spec.page_unresponsive = [app, dialogs, hang] { page_not_answering(app, dialogs, hang, TroubleClock::now()); };
  spec.page_load_failed = [app, recovery, server_origin](const PageLoadFailure& failure) {
    return recover_from_load_failure(app, *recovery, server_origin, failure, TroubleClock::now());
  };
  spec.key_pressed = [app, unread](const KeyPress& press, KeyTurn turn) {
    return handle_main_window_key(app, *unread, press, turn);
  };
  spec.new_window_policy = [app, &window_shell, gate, server_origin](const PageRequest& request) {
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window || !fetched_as_chat_file(request, server_origin)) {
      main_window_new_window(window_shell, *gate, server_origin, request);
      return false;
    }
    // The click is judged when it comes, as the server's answer may come after other clicks; the
    // minute counts it only if a page goes to the browser.
    auto judged = for_handler(server_origin, request);
    const bool clicked = judged && gate->claim_action(*judged);
    window->download_if_file(request.address, [&window_shell, gate, clicked, address = request.address] {
      if (clicked && gate->count_in(SteadyTime::clock::now())) open_external(window_shell, address);
    });
    return false;
  };
  spec.print_policy = [server_origin](const PrintRequest& request) { return print_allowed(request, server_origin); };
  spec.authentication_policy = [server_origin](const AuthenticationRequest& request) {
    return authentication_answered(request, server_origin, local_page_url(CONNECTION_PAGE_ASSET));
  };
  spec.open_link = [&window_shell](const std::string& address) { open_external(window_shell, address); };
  spec.permission_policy = [app, server_origin](PermissionKind kind,
                                                const std::optional<std::string>& requesting_frame) {
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window) return PermissionAnswer::use_default;
    return main_window_permission_answer(kind, window->current_url(), requesting_frame, server_origin);
  };

  spec.notification_origin = url::serialize_origin(server_origin);
  spec.download_origin = url::serialize_origin(server_origin);
  spec.notification_activated = [app, unread](const std::string& token) { show_main_window(app, *unread, token); };
  spec.notification_shown = [app, unread](const std::string& tag) {
    if (auto window = app.window(MAIN_WINDOW_LABEL)) unread->note_page_notification(*window, tag);
  };
  if (auto config = app.config_dir()) spec.zoom_file = *config / ZOOM_FILE_NAME;

  auto window = window_shell.create_window(std::move(spec));
  if (!window) return window;

  auto splash = (*window)->current_url();
  if (!splash) return window_failed(WindowFailureReason::no_address, splash.error());
  app.manage(std::make_shared<SplashUrl>(SplashUrl{*splash}));

  watch_unread(unread, *window);

  if (!start_hidden) (*window)->show();
  return window;
}

void show_main_window(const AppHandle& app, UnreadMark& unread, const std::string& activation_token) {
  auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  window->unminimise();
  window->set_activation_token(activation_token);
  window->show();
  window->focus();
  // The user asked for the window: what came while it was away counts as seen, even before the
  // desktop hands it the focus.
  unread.clear(*window);
}

bool handle_main_window_key(const AppHandle& app, UnreadMark& unread, const KeyPress& press, KeyTurn turn) {
  auto binding = main_window_key_binding(press);
  if (!binding || binding->turn != turn) return false;
  switch (binding->command) {
    case WindowCommand::reload:
      reload_main_window(app, unread);
      break;
    case WindowCommand::hide:
      // The close button's road: hidden while the tray can bring it back, else the quit.
      if (auto window = app.window(MAIN_WINDOW_LABEL)) window->close();
      break;
    case WindowCommand::quit:
      start_quit(app);
      break;
  }
  return true;
}

void reload_main_window(const AppHandle& app, UnreadMark& unread) {
  auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  if (auto splash = app.try_state<SplashUrl>()) window->navigate(splash->url);
  show_main_window(app, unread);
}

void start_quit(const AppHandle& app) {
  spawn_detached_thread_or_exit(app, [app] { game::quit_after_clearing_game(app); });
}

}  // namespace obrin::shell
