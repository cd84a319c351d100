#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app_info.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"
#include "shell/autostart_setup.h"
#include "shell/main_window.h"
#include "shell/tray_menu.h"
#include "shell/window_state.h"
#include "startup/build_settings.h"
#include "startup/startup.h"
#include "update/update_check.h"
#include "update/update_state.h"

namespace obrin::startup {
namespace {

std::string working_directory() {
  std::error_code error;
  auto here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

// The program's long-lived parts, made by start-up and handed to whoever uses them. They live
// until the program ends.
struct ProgramParts {
  std::shared_ptr<AutostartEntry> autostart;
  std::shared_ptr<const update::Updater> updater;
  std::shared_ptr<shell::UnreadMark> unread;
  std::shared_ptr<MessageDialogs> dialogs;
  std::shared_ptr<shell::Tray> tray;  // made by the setup
};

// The setup sequence, once, on the event-loop thread when the window shell is ready.
std::expected<void, FatalError> setup(const AppHandle& app, WindowShell& window_shell, ProgramParts& parts,
                                      const GameSources& game_sources, const Switches& switches,
                                      const BuildSettings& settings) {
  shell::initialize_autostart_once(app, *parts.autostart);
  game::init_game_state(app);

  auto server = resolve_server_address(switches, settings.server_url);
  if (!server) return std::unexpected(server.error());

  auto window = shell::create_main_window(app, window_shell, parts.unread, parts.dialogs, *server,
                                          shell::site_origin_text(settings.client_update_url), switches.autostart);
  if (!window) return std::unexpected(window_fatal_error(FatalReason::setup, window.error()));

  shell::TrayUpdateHooks update_hooks{
      [&app](TrayFactory& factory) { return update::create_update_menu_item(app, factory); },
      [app, updater = parts.updater] { update::start_manual_update_check(app, updater); },
  };
  auto tray = shell::build_tray(app, window_shell, {*parts.autostart, parts.unread, std::move(update_hooks)});
  if (!tray) return std::unexpected(FatalError{FatalReason::setup, tray.error()});
  parts.tray = *tray;
  shell::close_main_window_to_tray(app, **window, parts.tray);

  if (update::update_manifest_url(*parts.updater)) {
    if (auto started = update::start_periodic_update_checks(app, parts.updater); !started)
      return std::unexpected(FatalError{FatalReason::no_thread, started.error()});
  }
  if (auto started = game::start_game_loop(app, game_sources); !started)
    return std::unexpected(FatalError{FatalReason::no_thread, started.error()});
  return {};
}

// Later copies' hand-overs. One may come while this copy is still starting (before the
// application or the main window exists): it is kept and carried out once the window exists.
class HandoverInbox {
 public:
  explicit HandoverInbox(std::shared_ptr<shell::UnreadMark> unread) : unread_(std::move(unread)) {}

  // The claim's thread.
  void receive(const Handover& handover) {
    std::lock_guard guard(lock_);
    if (app_ && window_ready_) {
      AppHandle app = *app_;
      app.post_to_event_loop(
          [app, unread = unread_, token = handover.activation_token] { shell::show_main_window(app, *unread, token); });
    } else {
      waiting_token_ = handover.activation_token;
    }
  }

  void set_app(std::optional<AppHandle> app) {
    std::lock_guard guard(lock_);
    app_ = std::move(app);
  }

  // The event-loop thread, once setup has made the main window: shows it for a hand-over that
  // came during the start.
  void main_window_ready() {
    std::optional<std::string> waiting;
    std::optional<AppHandle> app;
    {
      std::lock_guard guard(lock_);
      window_ready_ = true;
      waiting = std::exchange(waiting_token_, std::nullopt);
      app = app_;
    }
    if (waiting && app) shell::show_main_window(*app, *unread_, *waiting);
  }

 private:
  const std::shared_ptr<shell::UnreadMark> unread_;
  std::mutex lock_;
  std::optional<AppHandle> app_;
  bool window_ready_ = false;
  std::optional<std::string> waiting_token_;
};

}  // namespace

int run_program(const std::vector<std::string>& arguments, const BuildSettings& settings) {
  const AppIdentity identity{app_info::product_name, app_info::version, app_info::identifier};
  const Switches switches = read_switches(arguments);

  // Working directory and arguments of a later copy are not used.
  auto unread = std::make_shared<shell::UnreadMark>(identity.product_name);
  auto inbox = std::make_shared<HandoverInbox>(unread);
  auto claimed = claim_single_instance(identity.identifier, Handover{working_directory(), arguments, {}},
                                       [inbox](const Handover& handover) { inbox->receive(handover); });
  if (!claimed) {
    report_fatal_error({FatalReason::running, claimed.error()});
    return 1;
  }
  if (!claimed->claim) return 0;  // handed over to the running copy

  auto desktop = make_desktop(identity, {shell::AUTOSTART_SWITCH});
  if (!desktop) {
    report_fatal_error(desktop.error());
    return 1;
  }
  const auto window_shell = &desktop->window_shell;
  AppHandle app(*window_shell, identity);
  app.manage(std::make_shared<update::UpdateState>());
  ProgramParts parts{
      desktop->autostart,
      update::install_updater(
          app, **window_shell, *desktop->dialogs,
          make_updater_settings(settings, arguments, build_settings::installer_kind_marker, desktop->executable)),
      unread, desktop->dialogs, nullptr};

  auto config = app.config_dir();
  shell::WindowStateMemory geometry(config ? std::optional(*config / shell::WINDOW_STATE_FILE_NAME) : std::nullopt);
  geometry.load();
  (*window_shell)->add_exit_handler([&geometry, &parts] {
    geometry.save();
    if (parts.tray && parts.tray->icon) parts.tray->icon->remove();
  });
  (*window_shell)
      ->add_window_created_handler(
          [&geometry, window_shell = *window_shell](const std::shared_ptr<NativeWindow>& window) {
            geometry.attach(window, window_shell->monitors());
          });
  inbox->set_app(app);

  // Setup runs on the event loop once it is running; a failure ends the program with status 1
  // (the exit request is queued behind setup, so the loop is running when it comes).
  int status = 0;
  const int exit_code = (*window_shell)->run([&] {
    if (auto done = setup(app, **window_shell, parts, desktop->game_sources, switches, settings); !done) {
      report_fatal_error(done.error());
      status = 1;
      app.request_exit(1);
      return;
    }
    inbox->main_window_ready();
  });
  inbox->set_app(std::nullopt);
  return status ? status : exit_code;
}

}  // namespace obrin::startup
