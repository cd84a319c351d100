// ASCII-only folding: A-Z become a-z, every other byte (all non-ASCII text included) is kept,
// so a folded text has the same length as the original and offsets carry over.
#pragma once

#include <string>
#include <string_view>

namespace obrin::game {

constexpr char fold_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

inline void append_folded(std::string& out, std::string_view text) {
  const auto start = out.size();
  out.resize(start + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[start + i] = fold_byte(text[i]);
}

inline std::string fold(std::string_view text) {
  std::string out;
  append_folded(out, text);
  return out;
}

// Whether text, folded, equals the already folded expected text.
inline bool equals_folded(std::string_view text, std::string_view folded) {
  if (text.size() != folded.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (fold_byte(text[i]) != folded[i]) return false;
  return true;
}

}  // namespace obrin::game
