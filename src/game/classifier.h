// Decides which running processes are games and under which name they show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system_view.h"

namespace obrin::game {

struct GameCandidate {
  std::uint32_t pid = 0;
  std::string name;  // UTF-8 display name
  bool operator==(const GameCandidate&) const = default;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Memo of Steam manifest lookups: folded "<library directory>|<game folder>" to the name the
// manifests gave, or none. Misses are kept too, so nothing is looked up twice; never pruned.
using ManifestCache = std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>>;

// One process, judged on its own: the known-games table, then the skip words, then the
// install folders of game stores (with the Steam manifests for the name).
std::optional<GameCandidate> classify_process(std::uint32_t pid, const std::optional<std::string>& path,
                                              ManifestCache& cache, const FileSystemView& files);

// The "name" of the first manifest in the library directory whose "installdir" is the folder
// (ASCII case ignored), remembered in the cache, hits and misses alike.
std::optional<std::string> lookup_steam_manifest_name(ManifestCache& cache, const FileSystemView& files,
                                                      std::string_view library_dir, std::string_view folder);

// The value of the first line that starts with the quoted key; the block structure is not parsed.
std::optional<std::string> read_acf_value(std::string_view text, std::string_view key);

// The foreground process's game, else the previous name when still running, else the
// smallest name in byte order; none without candidates.
std::optional<std::string> pick_current_game(const std::vector<GameCandidate>& candidates, std::uint32_t foreground_pid,
                                             const std::optional<std::string>& previous);

}  // namespace obrin::game
