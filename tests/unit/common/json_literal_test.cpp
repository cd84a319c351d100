/*
 * Compares the literals that json_string_literal and json_literal write, byte for byte, with
 * expected texts for escapes, controls, UTF-8, empty text and nullopt.
 */
#include "common/json_literal.h"

#include <gtest/gtest.h>

namespace obrin {
namespace {

struct LiteralCase {
  std::string_view name;
  std::string text;
  std::string literal;
};

TEST(JsonLiteral, WritesStandardEscapesAndKeepsOtherCharacters) {
  const LiteralCase cases[] = {
      {"plain", "Terraria", R"("Terraria")"},
      {"quote and backslash", R"(Say "hi" \ bye)", R"("Say \"hi\" \\ bye")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"delete is not a control", "\x7f", "\"\x7f\""},
      {"cyrillic stays UTF-8", "Ведьмак 3", "\"Ведьмак 3\""},
      {"slash is not escaped", "a/b", R"("a/b")"},
      {"empty", "", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_literal(c.text), c.literal) << c.name;
}

TEST(JsonLiteral, NoneIsNull) {
  EXPECT_EQ(json_literal(std::nullopt), "null");
  EXPECT_EQ(json_literal(std::string("x")), R"("x")");
}

}  // namespace
}  // namespace obrin
