// JSON literals that the host writes into page scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obrin {

// A JSON string: double quote and backslash escaped, \b \t \n \f \r for those controls,
// \u00XX for the other controls below U+0020, every other character unchanged (UTF-8).
std::string json_string_literal(std::string_view text);

// "null" for none, else the JSON string.
std::string json_literal(const std::optional<std::string>& text);

}  // namespace obrin
