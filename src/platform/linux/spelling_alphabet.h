// Which words a spelling dictionary of the program's languages offers guesses for: only words
// written, at least in part, in its own alphabet. The provider that maps its word lists from
// files answers a word of another alphabet with single letters of its own ("helo" gets "а", "и",
// "к" from the Russian list), and the engine lists every dictionary's guesses one after another,
// so those letters would stand before the real guesses of the other language.
#pragma once

#include <string_view>

namespace obrin::linux_desktop {

// language: the dictionary's tag ("ru_RU", "en_US"); word: UTF-8. Dictionaries of other languages
// guess for every word.
bool dictionary_guesses_for(std::string_view language, std::string_view word);

}  // namespace obrin::linux_desktop
