/*
 * Finds a Steam game's display name from its install folder. lookup_steam_manifest_name asks the
 * cache first, then goes through the manifests of the library directory, reading "installdir" and,
 * on a match, "name" with read_acf_value. That reader works line by line and trims with the
 * white-space helpers, which measure one character at a time so that a multi-byte one is removed
 * whole.
 */
#include <array>

#include "game/classifier.h"
#include "game/fold.h"

namespace obrin::game {
namespace {

// Length of the Unicode white-space character (White_Space property) that starts text at
// `at`, or 0. Text is UTF-8.
std::size_t white_space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  if (text.size() >= 2 && b0 == 0xc2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xa0) return 2;  // U+0085, U+00A0
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xe2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))
      return 3;                                            // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
    if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends text, or 0.
std::size_t white_space_at_end(std::string_view text) {
  // Tries the last one, two and three bytes. The length must match exactly: for the tail " ab" the
  // start test gives 1, not 3, so a space further in is not taken for the end.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length)
    if (white_space_at_start(text.substr(text.size() - length)) == length) return length;
  return 0;
}

std::string_view strip_white_space(std::string_view text) {
  while (auto n = white_space_at_start(text)) text.remove_prefix(n);
  while (auto n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

bool is_manifest_file_name(std::string_view name) {
  const auto folded = fold(name);
  return folded.starts_with("appmanifest_") && folded.ends_with(".acf");
}

}  // namespace

std::optional<std::string> read_acf_value(std::string_view text, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  // The closing quote belongs to the needle, so the key name does not match a line that starts
  // with "names".
  needle.append("\"").append(key).append("\"");
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A last line without a newline takes the whole rest, and the empty text then ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    line = strip_white_space(line);
    if (!line.starts_with(needle)) continue;
    // For a line with "name", two tabs and "Dota 2", the tabs go first and then the quotes,
    // leaving Dota 2. An empty pair of quotes gives an empty string, not none.
    auto value = strip_white_space(line.substr(needle.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> lookup_steam_manifest_name(ManifestCache& cache, const FileSystemView& files,
                                                      std::string_view library_dir, std::string_view folder) {
  // The key is built on the stack for the lookup, which is the common case; only a miss that
  // gets stored takes a string of its own.
  const auto key_size = library_dir.size() + 1 + folder.size();
  std::array<char, 512> local;
  std::string long_key;
  char* out = local.data();
  if (key_size > local.size()) {
    long_key.resize(key_size);
    out = long_key.data();
  }
  for (std::size_t i = 0; i < library_dir.size(); ++i) out[i] = fold_byte(library_dir[i]);
  // The separator keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
  // share one key.
  out[library_dir.size()] = '|';
  for (std::size_t i = 0; i < folder.size(); ++i) out[library_dir.size() + 1 + i] = fold_byte(folder[i]);
  const std::string_view key(out, key_size);
  if (auto known = cache.find(key); known != cache.end()) return known->second;

  // Each way out after the cache check goes through here, so the answer is stored before it is
  // returned.
  auto remember = [&](std::optional<std::string> name) {
    cache.emplace(std::string(key), name);
    return name;
  };
  auto entries = files.list_directory(library_dir);
  // A directory that can't be listed is remembered as a miss too and is not tried again while the
  // cache lives.
  if (!entries) return remember(std::nullopt);
  // equals_folded folds its first argument only, so the folder has to be folded beforehand.
  const auto folded_folder = fold(folder);
  for (const auto& entry : *entries) {
    if (!is_manifest_file_name(entry)) continue;
    std::string manifest_path;
    manifest_path.append(library_dir).append("\\").append(entry);
    auto text = files.read_text_file(manifest_path);
    // An unreadable manifest is passed over, and the search goes on with the next.
    if (!text) continue;
    auto install_dir = read_acf_value(*text, "installdir");
    if (!install_dir || !equals_folded(*install_dir, folded_folder)) continue;
    // The first manifest with the right folder settles the answer even if it has no name;
    // classify_process then shows the folder name.
    return remember(read_acf_value(*text, "name"));
  }
  return remember(std::nullopt);
}

}  // namespace obrin::game
