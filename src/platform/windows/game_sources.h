// The game loop's sources on Windows: the process list, the foreground window's process and the
// file system itself.
#pragma once

#include "platform/game_sources.h"

namespace obrin::windows {

GameSources windows_game_sources();

}  // namespace obrin::windows
