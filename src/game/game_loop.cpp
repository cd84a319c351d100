#include "game/game_loop.h"

#include <thread>

#include "common/threads.h"
#include "game/game_state.h"

namespace obrin::game {

void run_game_scan(const AppHandle& app, ProcessTable& table, ManifestCache& cache, const FileSystemView& files,
                   const ForegroundProcessQuery& foreground_pid) {
  table.refresh();
  std::vector<GameCandidate> candidates;
  for (const auto& process : table.processes())
    if (auto game = classify_process(process.pid, process.path, cache, files)) candidates.push_back(std::move(*game));

  // Asked before the lock: the answer does not depend on current, and a slow display server
  // must not hold up a push from the event loop that waits for the lock. It only ever decides
  // between two or more games, so with fewer the display server is left alone (one wake-up less
  // per scan for a program that mostly sits in the tray while no game runs).
  const auto foreground = foreground_pid && candidates.size() > 1 ? foreground_pid() : 0;
  auto& state = app.state<GameState>();
  {
    std::lock_guard hold(state.lock);
    state.current = pick_current_game(candidates, foreground, state.current);
  }
  push_game_to_page(app);
}

Result<void> start_game_loop(const AppHandle& app, GameSources sources) {
  return spawn_detached_thread([app, sources = std::move(sources)] {
    // The loop's own memory, kept for its whole life and shared with no other thread.
    auto table = sources.make_process_table();
    ManifestCache cache;
    for (;;) {
      run_game_scan(app, *table, cache, *sources.file_system, sources.foreground_pid);
      std::this_thread::sleep_for(GAME_SCAN_INTERVAL);
    }
  });
}

}  // namespace obrin::game
