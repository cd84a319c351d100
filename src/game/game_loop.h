// The game scanning loop: every 15 seconds, classify the running processes, store the chosen
// game in GameState and push it to the page.
#pragma once

#include <chrono>

#include "common/app.h"
#include "game/classifier.h"
#include "platform/game_sources.h"

namespace obrin::game {

inline constexpr std::chrono::seconds GAME_SCAN_INTERVAL{15};

// One scan: refresh the table, classify every process and ask for the foreground process
// (before the lock), choose and store the result under the lock of current, then push.
void run_game_scan(const AppHandle& app, ProcessTable& table, ManifestCache& cache, const FileSystemView& files,
                   const ForegroundProcessQuery& foreground_pid);

// Starts the detached scanning thread: a scan at once, then one every 15 seconds, for the
// life of the process. GameState must be registered first (init_game_state). Fails only when
// the thread can't be created.
Result<void> start_game_loop(const AppHandle& app, GameSources sources);

}  // namespace obrin::game
