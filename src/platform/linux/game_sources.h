// The game scanning loop's platform sources on Linux: /proc, X11 and the Z: file-system view.
#pragma once

#include "platform/game_sources.h"

namespace obrin::linux_desktop {

GameSources linux_game_sources();

}  // namespace obrin::linux_desktop
