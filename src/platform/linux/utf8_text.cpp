#include "platform/linux/utf8_text.h"

namespace obrin::linux_desktop {
namespace {

// Length of the well-formed sequence at `at`, or 0 with `bad` set to the length of the maximal
// ill-formed subpart there (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return 1;
  std::size_t trailing = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the first trailing byte
  // The rows of the table of well-formed byte sequences, one branch a row, alike or not.
  // NOLINTBEGIN(bugprone-branch-clone)
  if (b0 >= 0xc2 && b0 <= 0xdf)
    trailing = 1;
  else if (b0 == 0xe0)
    trailing = 2, low = 0xa0;
  else if (b0 >= 0xe1 && b0 <= 0xec)
    trailing = 2;
  else if (b0 == 0xed)
    trailing = 2, high = 0x9f;
  else if (b0 >= 0xee && b0 <= 0xef)
    trailing = 2;
  else if (b0 == 0xf0)
    trailing = 3, low = 0x90;
  else if (b0 >= 0xf1 && b0 <= 0xf3)
    trailing = 3;
  else if (b0 == 0xf4)
    trailing = 3, high = 0x8f;
  else {
    bad = 1;
    return 0;
  }
  // NOLINTEND(bugprone-branch-clone)
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (at + i >= s.size()) {
      bad = i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[at + i]);
    if (b < low || b > high) {
      bad = i;
      return 0;
    }
    low = 0x80, high = 0xbf;
  }
  return trailing + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto length = sequence_length(bytes, at, bad);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A single bad byte becomes three, so the result can still outgrow this.
  out.reserve(bytes.size() + 8);
  std::size_t bad = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const auto length = sequence_length(bytes, at, bad)) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      at += bad;
    }
  }
  return out;
}

}  // namespace obrin::linux_desktop
