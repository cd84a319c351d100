/*
 * Checks over a table which words a dictionary offers guesses for. Russian rows need a Cyrillic
 * letter in the word and English rows a Latin one, while the German row expects guesses even for a
 * Cyrillic word.
 */
#include "platform/linux/spelling_alphabet.h"

#include <gtest/gtest.h>

namespace obrin::linux_desktop {
namespace {

TEST(SpellingAlphabet, ADictionaryGuessesOnlyForWordsOfItsOwnAlphabet) {
  // The signs in the row without letters include the ASCII neighbours of A-Z and a-z.
  const struct {
    const char* language;
    const char* word;
    bool guesses;
  } cases[] = {
      {"ru_RU", "превет", true},
      {"ru_RU", "helo", false},
      {"ru_RU", "Hello", false},
      {"ru_RU", "ёжик", true},
      {"ru_RU", "Ёлка", true},
      {"ru_RU", "teh-превет", true},
      {"ru_RU", "123", false},
      {"ru_RU", "", false},
      {"ru", "превет", true},
      {"en_US", "helo", true},
      {"en_US", "Превет", false},
      {"en_US", "ZZ", true},
      {"en_US", "превет-ok", true},
      {"en_US", "[`{@]", false},
      {"en-GB", "colour", true},
      {"de_DE", "превет", true},
      {"", "helo", true},
      // A stray lead byte at the end is no letter.
      {"ru_RU", "abc\xD0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictionary_guesses_for(c.language, c.word), c.guesses) << c.language << " " << c.word;
}

}  // namespace
}  // namespace obrin::linux_desktop
