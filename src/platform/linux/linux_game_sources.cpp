/*
 * Supplies the Linux game sources: a factory for process tables, a foreground process lookup and
 * one shared file system view.
 */
#include "platform/linux/linux_game_sources.h"

#include "platform/linux/linux_file_system_view.h"
#include "platform/linux/proc_process_list.h"
#include "platform/linux/x11_foreground.h"

namespace obrin {

GameSources linux_game_sources() {
  return GameSources{
      [] { return std::make_unique<ProcProcessTable>(); },
      x11_foreground_pid,
      std::make_shared<LinuxFileSystemView>(),
  };
}

}  // namespace obrin
