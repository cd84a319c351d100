#include <array>
#include <cstring>
#include <unordered_map>

#include "game/classifier.h"
#include "game/fold.h"
#include "game/tables.h"

namespace obrin::game {
namespace {

// File names are short; folding them into a stack buffer keeps the per-process cost free of
// allocation. Longer names take the heap.
class FoldedName {
 public:
  explicit FoldedName(std::string_view text) {
    char* out = inline_.data();
    if (text.size() > inline_.size()) {
      heap_.resize(text.size());
      out = heap_.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = fold_byte(text[i]);
    view_ = {out, text.size()};
  }
  std::string_view view() const { return view_; }

 private:
  std::array<char, 128> inline_;
  std::string heap_;
  std::string_view view_;
};

const std::unordered_map<std::string_view, std::string_view>& known_games_by_file() {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> map;
    for (const auto& row : KNOWN_GAMES) map.emplace(row.file_name, row.display_name);
    return map;
  }();
  return table;
}

// For each byte, the skip words that begin with it (bit i = SKIP_WORDS[i]).
const std::array<std::uint32_t, 256>& skip_words_by_first_byte() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> first{};
    for (std::size_t i = 0; i < SKIP_WORDS.size(); ++i) first[static_cast<unsigned char>(SKIP_WORDS[i][0])] |= 1u << i;
    return first;
  }();
  return table;
}

bool has_skip_word(std::string_view folded_name) {
  const auto& first = skip_words_by_first_byte();
  for (std::size_t at = 0; at < folded_name.size(); ++at) {
    for (auto words = first[static_cast<unsigned char>(folded_name[at])]; words != 0; words &= words - 1) {
      const auto& word = SKIP_WORDS[static_cast<std::size_t>(__builtin_ctz(words))];
      if (folded_name.substr(at).starts_with(word)) return true;
    }
  }
  return false;
}

struct MarkerHit {
  std::size_t marker;
  std::size_t position;
};

// For each folded byte, the markers whose second byte it is (every marker starts with "\\").
const std::array<std::uint8_t, 256>& markers_by_second_byte() {
  static const auto table = [] {
    std::array<std::uint8_t, 256> second{};
    for (std::size_t i = 0; i < INSTALL_ROOT_MARKERS.size(); ++i)
      second[static_cast<unsigned char>(INSTALL_ROOT_MARKERS[i][1])] |= static_cast<std::uint8_t>(1u << i);
    return second;
  }();
  return table;
}

// The first marker in table order that occurs in the path, at its first position. Only
// backslash positions can start a marker; the path is compared with folding, so its offsets
// are used as they are.
std::optional<MarkerHit> find_install_root(std::string_view path) {
  constexpr std::size_t none = std::string_view::npos;
  std::array<std::size_t, INSTALL_ROOT_MARKERS.size()> first;
  first.fill(none);
  const auto& second = markers_by_second_byte();
  for (std::size_t at = 0; at + 1 < path.size(); ++at) {
    if (path[at] != '\\') continue;
    for (unsigned markers = second[static_cast<unsigned char>(fold_byte(path[at + 1]))]; markers != 0;
         markers &= markers - 1) {
      const auto m = static_cast<std::size_t>(__builtin_ctz(markers));
      const auto marker = INSTALL_ROOT_MARKERS[m];
      if (first[m] == none && path.size() - at >= marker.size() &&
          equals_folded(path.substr(at, marker.size()), marker))
        first[m] = at;
    }
    if (first[STEAM_MARKER_INDEX] != none) break;  // the first marker in table order wins outright
  }
  for (std::size_t m = 0; m < first.size(); ++m)
    if (first[m] != none) return MarkerHit{m, first[m]};
  return std::nullopt;
}

bool is_non_game_folder(std::string_view folder) {
  for (auto entry : NON_GAME_FOLDERS)
    if (equals_folded(folder, entry)) return true;
  return false;
}

}  // namespace

std::optional<GameCandidate> classify_process(std::uint32_t pid, const std::optional<std::string>& path,
                                              ManifestCache& cache, const FileSystemView& files) {
  if (!path) return std::nullopt;
  const std::string_view full = *path;
  auto name_start = full.size();
  while (name_start > 0 && full[name_start - 1] != '\\' && full[name_start - 1] != '/') --name_start;
  const auto file_name = full.substr(name_start);
  if (file_name.empty()) return std::nullopt;

  const FoldedName folded_name(file_name);
  const auto& known = known_games_by_file();
  if (auto row = known.find(folded_name.view()); row != known.end())
    return GameCandidate{pid, std::string(row->second)};
  if (has_skip_word(folded_name.view())) return std::nullopt;

  const auto hit = find_install_root(full);
  if (!hit) return std::nullopt;
  const auto after_marker = full.substr(hit->position + INSTALL_ROOT_MARKERS[hit->marker].size());
  const auto folder_end = after_marker.find('\\');
  if (folder_end == std::string_view::npos || folder_end == 0 || folder_end + 1 == after_marker.size())
    return std::nullopt;
  const auto folder = after_marker.substr(0, folder_end);
  if (is_non_game_folder(folder)) return std::nullopt;

  if (hit->marker == STEAM_MARKER_INDEX) {
    const auto library_dir = full.substr(0, hit->position + STEAM_LIBRARY_SUFFIX_LENGTH);
    if (auto name = lookup_steam_manifest_name(cache, files, library_dir, folder)) return GameCandidate{pid, *name};
  }
  return GameCandidate{pid, std::string(folder)};
}

}  // namespace obrin::game
