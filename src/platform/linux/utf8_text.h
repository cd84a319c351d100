// UTF-8 checks for text that comes from the system as bytes (file names, file contents).
#pragma once

#include <string>
#include <string_view>

namespace obrin::linux_desktop {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed part replaced by U+FFFD (one per maximal ill-formed subpart).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace obrin::linux_desktop
