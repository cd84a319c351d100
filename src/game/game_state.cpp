#include "game/game_state.h"

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json_literal.h"
#include "common/window_labels.h"
#include "platform/window.h"

namespace obrin::game {

std::optional<std::filesystem::path> game_activity_marker_path(const AppHandle& app) {
  auto dir = app.config_dir();
  if (!dir || dir->empty()) return std::nullopt;
  return *dir / GAME_ACTIVITY_MARKER;
}

void init_game_state(const AppHandle& app) {
  auto state = std::make_shared<GameState>();
  if (auto marker = game_activity_marker_path(app)) {
    std::error_code error;
    // symlink_status does not follow links, so a marker that is a dangling link still counts as
    // present.
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(*marker, error));
    state->enabled = error ? true : !present;  // a failed query counts as nothing there
  }
  app.manage(std::move(state));
}

void push_game_to_page(const AppHandle& app) {
  auto state = app.try_state<GameState>();
  std::optional<std::string> value;
  if (state && state->enabled && !state->quitting) {
    std::lock_guard hold(state->lock);
    value = state->current;
  }
  auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  std::string script(SET_GAME_SCRIPT_PREFIX);
  script += json_literal(value);
  script += ')';
  window->evaluate_script(std::move(script));
}

void set_game_activity_enabled(const AppHandle& app, bool enabled) {
  if (auto state = app.try_state<GameState>()) state->enabled = enabled;
  if (auto marker = game_activity_marker_path(app)) {
    std::error_code ignored;
    if (enabled) {
      std::filesystem::remove(*marker, ignored);
    } else {
      // Opening the stream below creates the file but not its directory. The file stays empty,
      // since its existence is the whole message.
      std::filesystem::create_directories(marker->parent_path(), ignored);
      std::ofstream(*marker, std::ios::binary | std::ios::trunc);
    }
  }
  push_game_to_page(app);
}

void quit_after_clearing_game(const AppHandle& app) {
  std::optional<std::string> taken;
  if (auto state = app.try_state<GameState>()) {
    state->quitting = true;  // from here on every push sends null, a scan's included
    std::lock_guard hold(state->lock);
    taken = std::exchange(state->current, std::nullopt);
  }
  if (taken) {
    push_game_to_page(app);
    std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
  }
  app.request_exit(0);
}

}  // namespace obrin::game
