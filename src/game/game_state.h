// The game activity shared with every thread: the latest scan result and the reporting switch,
// and the operations of the tray and the quit sequence on them.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/app.h"

namespace obrin::game {

struct GameState {
  std::mutex lock;                     // guards current only
  std::optional<std::string> current;  // latest scan result, kept while reporting is off too
  std::atomic<bool> enabled{true};
  // Set once the quit sequence has cleared the page, so that a scan falling into its pause
  // does not show the game again.
  std::atomic<bool> quitting{false};
};

inline constexpr std::string_view GAME_ACTIVITY_MARKER = "game-activity-off";
inline constexpr std::string_view SET_GAME_SCRIPT_PREFIX = "window.__obrinSetGame && window.__obrinSetGame(";

// "game-activity-off" in the configuration directory; none when that can't be resolved.
std::optional<std::filesystem::path> game_activity_marker_path(const AppHandle& app);

// Registers GameState: nothing current, reporting on unless the marker exists. Setup calls it
// before the tray is built, whose item "game" takes its tick from the switch.
void init_game_state(const AppHandle& app);

// Evaluates the page script with the current game (null while reporting is off) in the main
// window; without that window nothing is sent. Any thread.
void push_game_to_page(const AppHandle& app);

// Stores the switch, makes the marker file agree (failures ignored) and pushes at once.
void set_game_activity_enabled(const AppHandle& app, bool enabled);

// Takes the current game out; when there was one, pushes null and gives the page 1.5 s to
// clear the status. Then asks the application to exit with 0. Runs on a thread of its own.
void quit_after_clearing_game(const AppHandle& app);

}  // namespace obrin::game
