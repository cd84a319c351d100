/*
 * Looks for a single letter of the dictionary's script in the raw UTF-8 bytes, so a mixed word
 * passes for Russian and English alike.
 */
#include "platform/linux/spelling_alphabet.h"

namespace obrin::linux_desktop {
namespace {

// U+0400 to U+04FF: the lead bytes 0xD0 to 0xD3 and one continuation byte.
bool has_cyrillic(std::string_view word) {
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    const auto lead = static_cast<unsigned char>(word[i]);
    const auto next = static_cast<unsigned char>(word[i + 1]);
    if (lead >= 0xD0 && lead <= 0xD3 && (next & 0xC0) == 0x80) return true;
  }
  return false;
}

bool has_latin(std::string_view word) {
  for (const char c : word) {
    // Folds case: 'H' (0x48) becomes 'h' (0x68), while bytes from 0x80 up stay above 'z'.
    const auto lower = static_cast<unsigned char>(c) | 0x20;
    if (lower >= 'a' && lower <= 'z') return true;
  }
  return false;
}

}  // namespace

bool dictionary_guesses_for(std::string_view language, std::string_view word) {
  // "ru_RU" gives "ru"; without a separator, npos keeps the whole tag.
  const std::string_view base = language.substr(0, language.find_first_of("_-"));
  if (base == "ru") return has_cyrillic(word);
  if (base == "en") return has_latin(word);
  return true;
}

}  // namespace obrin::linux_desktop
