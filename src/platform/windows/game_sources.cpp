/*
 * Wires the Windows implementations into the game loop's sources: each call of the first makes a
 * new process table, while the file view is one shared object.
 */
#include "platform/windows/game_sources.h"

#include <memory>

#include "platform/windows/file_system_view.h"
#include "platform/windows/foreground.h"
#include "platform/windows/process_list.h"

namespace obrin::windows {

GameSources windows_game_sources() {
  return GameSources{
      [] { return std::make_unique<SnapshotProcessTable>(); },
      foreground_pid,
      std::make_shared<Win32FileSystemView>(),
  };
}

}  // namespace obrin::windows
