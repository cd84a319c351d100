#include "platform/linux/game_sources.h"

#include "platform/linux/file_system_view.h"
#include "platform/linux/foreground.h"
#include "platform/linux/process_list.h"

namespace obrin::linux_desktop {

GameSources linux_game_sources() {
  return GameSources{
      [] { return std::make_unique<ProcProcessTable>(); },
      // Called only by the scanning thread, which owns the connection from then on.
      [foreground = std::make_shared<X11Foreground>()] { return foreground->foreground_pid(); },
      std::make_shared<LinuxFileSystemView>(),
  };
}

}  // namespace obrin::linux_desktop
