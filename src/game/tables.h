// The fixed tables of the game classifier. File names and words are folded (ASCII lowercase).
#pragma once

#include <array>
#include <string_view>

namespace obrin::game {

struct KnownGame {
  std::string_view file_name;     // folded executable file name
  std::string_view display_name;  // UTF-8
};

extern const std::array<KnownGame, 31> KNOWN_GAMES;

// Tested as substrings of the folded executable file name, extension included.
extern const std::array<std::string_view, 20> SKIP_WORDS;

// Install folders of game stores, tried in this order; each starts and ends with a backslash.
extern const std::array<std::string_view, 7> INSTALL_ROOT_MARKERS;
inline constexpr std::size_t STEAM_MARKER_INDEX = 0;
inline constexpr std::size_t STEAM_LIBRARY_SUFFIX_LENGTH = 10;  // "\steamapps"

// Folders directly under a marker that are never games.
extern const std::array<std::string_view, 8> NON_GAME_FOLDERS;

}  // namespace obrin::game
