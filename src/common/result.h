// Results across module boundaries: a value or an error text, never an exception.
#pragma once

#include <expected>
#include <string>

namespace obrin {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace obrin
