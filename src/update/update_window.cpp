#include "update/update_window.h"

#include <thread>

#include "common/json_literal.h"
#include "common/threads.h"
#include "update/install.h"
#include "update/semver.h"
#include "update/update_check.h"

namespace obrin::update {
namespace {

std::string canonical_version(std::string_view version) {
  auto parsed = parse_version_lenient(version);
  return parsed ? to_string(*parsed) : std::string(version);
}

}  // namespace

std::string update_record_script(std::string_view running_version, const PendingUpdate& update) {
  // Members in the order of their names, no spaces.
  const std::string record = "{\"current\":" + json_string_literal(canonical_version(running_version)) +
                             ",\"notes\":" + json_string_literal(update.release.notes.value_or("")) +
                             ",\"version\":" + json_string_literal(update.release.version) + "}";
  return "window.__OBRIN_UPDATE__ = " + record + ";";
}

WindowSpec update_window_spec(std::string record_script) {
  WindowSpec spec;
  spec.label = UPDATE_WINDOW_LABEL;
  spec.start_asset = "update.html";
  spec.title = "Обновление OBRIN";
  spec.width = 440;
  spec.height = 250;
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.always_on_top = true;
  spec.centered = true;
  spec.background = Rgba{0x17, 0x14, 0x1f, 0xff};
  spec.page_scripts = {std::move(record_script)};
  // The prompt's page calls the two host commands; it shows nothing but itself (a file dropped
  // on it or a link would replace it), opens no window and needs no permission.
  spec.host_commands = true;
  spec.navigation_policy = [](const PageRequest& request) { return request.address == local_page_url("update.html"); };
  spec.new_window_policy = [](const PageRequest&) { return false; };
  spec.permission_policy = [](PermissionKind, const std::optional<std::string>&) { return PermissionAnswer::deny; };
  return spec;
}

Result<void> open_update_window(const AppHandle& app, WindowShell& window_shell) {
  auto& state = app.state<UpdateState>();
  // On the event loop as a whole, so that two checks finishing together open one prompt.
  return app.run_on_event_loop_and_wait([&]() -> Result<void> {
    if (auto open = app.window(UPDATE_WINDOW_LABEL)) {
      open->show();
      open->focus();
      return {};
    }
    std::string script;
    {
      std::lock_guard hold(state.pending_lock);
      if (!state.pending) return {};
      script = update_record_script(app.version(), *state.pending);
    }
    auto window = window_shell.create_window(update_window_spec(std::move(script)));
    if (!window) return fail(window_failure_text(window.error()));
    (*window)->show();
    (*window)->focus();
    return {};
  });
}

Result<void> run_update_later(const HostCommandCall& call) {
  if (!call.window) return fail("the page is not in a window of its own");
  call.window->close();
  return {};
}

Result<void> run_update_install(const AppHandle& app, const Updater& updater) {
  auto& state = app.state<UpdateState>();
  std::unique_lock hold(state.pending_lock);
  // Once started, never twice: a page that asks again meanwhile changes nothing.
  if (!state.pending || state.installing) return {};
  state.installing = true;
  install_update(app, updater.window_shell, *state.pending, [app, &updater, &state](const std::string& error) {
    // The pending update stays, so that the user can try again from the tray item.
    {
      std::lock_guard again(state.pending_lock);
      state.installing = false;
    }
    if (auto prompt = app.window(UPDATE_WINDOW_LABEL)) prompt->close();
    // show_message waits until the user has closed the box: never on the event loop.
    spawn_detached_thread_or_exit(
        app, [app, &dialogs = updater.dialogs, text = "Не удалось установить обновление: " + error] {
          show_message(app, dialogs, text);
        });
  });
  return {};
}

}  // namespace obrin::update
