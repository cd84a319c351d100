/*
 * Runs the program from start to exit status. run_program first claims the single instance, and a
 * later copy ends there; the running one creates the GTK shell, registers its services on the
 * AppHandle and enters the event loop. setup runs inside that loop and brings up the game state,
 * the main window, the update checks and the game loop, in that order. The Running record is
 * shared with the claim's callback on another thread, so its app is touched only under the lock.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "app_info.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "lib/build_settings.h"
#include "lib/startup.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/linux_game_sources.h"
#include "platform/linux/gtk_shell.h"
#include "platform/single_instance.h"
#include "shell/main_window.h"
#include "shell/window_state.h"
#include "update/update_check.h"
#include "update/update_state.h"

namespace obrin::startup {
namespace {

void fatal(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::string working_directory() {
  std::error_code error;
  auto here = std::filesystem::current_path(error);
  // A working directory that cannot be read gives an empty string, so it does not stop the start.
  return error ? std::string() : here.string();
}

// The setup sequence, once, on the event-loop thread when the shell is ready.
Result<void> setup(const AppHandle& app, Shell& shell, const Switches& switches, const BuildSettings& settings) {
  game::init_game_state(app);

  auto server = resolve_server_address(switches, settings.server_url);
  if (!server) return fail(server.error());  // already the fatal message, naming OBRIN_SERVER_URL

  auto window = shell::create_main_window(app, shell, *server,
                                          shell::site_origin_text(settings.client_update_url), switches.autostart);
  if (!window) return fail("Failed to setup app: " + window.error());

  // Without a manifest URL no periodic checks are started, and setup still succeeds.
  if (update::update_manifest_url(app)) update::start_periodic_update_checks(app);

  game::start_game_loop(app, linux_game_sources());
  return {};
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const BuildSettings& settings) {
  const AppIdentity identity{app_info::product_name, app_info::version, app_info::identifier};
  const Switches switches = read_switches(arguments);

  // A later copy's hand-over reaches us on the claim's own thread; the window is shown on the
  // event loop once the application exists. Working directory and arguments are not used.
  struct Running {
    std::mutex lock;
    std::optional<AppHandle> app;
  };
  // The callback holds its own reference, so the record lives as long as either side needs it.
  auto running = std::make_shared<Running>();
  auto claimed = claim_single_instance(identity.identifier, Handover{working_directory(), arguments},
                                       [running](Handover) {
                                         std::lock_guard guard(running->lock);
                                         // Empty until the application is stored below and again
                                         // after the event loop ends; a hand-over at those times
                                         // shows no window.
                                         if (running->app) {
                                           AppHandle app = *running->app;
                                           app.post_to_event_loop([app] { shell::show_main_window(app); });
                                         }
                                       });
  if (!claimed) {
    fatal("error while running OBRIN: " + claimed.error());
    return 1;
  }
  if (!claimed->claim) return 0;  // handed over to the running copy

  auto shell = linux_desktop::make_gtk_shell(identity);
  if (!shell) {
    fatal("error while running OBRIN: " + shell.error());
    return 1;
  }
  AppHandle app(*shell, identity);
  app.manage(std::make_shared<update::UpdateState>());
  app.manage(linux_desktop::make_gtk_message_dialogs());
  // Given an error_code, read_symlink returns an empty path on failure and does not throw, so the
  // start goes on.
  std::error_code no_executable;
  update::install_updater(app, **shell,
                          make_updater_settings(settings, arguments, build_settings::installer_kind_marker,
                                                std::filesystem::read_symlink("/proc/self/exe", no_executable)));

  auto config = app.config_dir();
  // The handlers below capture geometry by reference, so they may run only until this function
  // returns.
  shell::WindowStateMemory geometry(config ? std::optional(*config / shell::WINDOW_STATE_FILE_NAME) : std::nullopt);
  geometry.load();
  (*shell)->add_exit_handler([&geometry] { geometry.save(); });
  (*shell)->add_window_created_handler([&geometry, shell = *shell](const std::shared_ptr<NativeWindow>& window) {
    geometry.attach(window, shell->monitors());
  });
  {
    std::lock_guard guard(running->lock);
    running->app = app;
  }

  int status = 0;
  const int exit_code = (*shell)->run([&] {
    if (auto done = setup(app, **shell, switches, settings); !done) {
      fatal(done.error());
      status = 1;
      app.request_exit(1);
    }
  });
  {
    std::lock_guard guard(running->lock);
    running->app.reset();
  }
  // A failed setup has set status to 1, which wins over the loop's own exit code; with status 0
  // the loop's code is the answer.
  return status ? status : exit_code;
}

}  // namespace obrin::startup
