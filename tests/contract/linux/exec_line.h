// Reads an Exec value back by the Desktop Entry rules, independently of the writer: the string
// escapes first, then the argument quoting, then the field code "%%". None where the value
// breaks a rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrin::contract {

std::optional<std::vector<std::string>> unquote_exec(std::string_view value);

}  // namespace obrin::contract
