// The hand-over message a later copy sends to the first: its fields joined by zero bytes, every
// field but the last followed by one. Linux puts the desktop's activation token first; the
// Windows message has no token and starts at the working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace obrin {

enum class HandoverToken { first_field, none };

// The working directory, then each argument (the program path first), after the token if asked.
std::string encode_handover(const Handover& handover, HandoverToken token);

// Reads back what encode_handover wrote; a message with fewer fields leaves the rest empty.
Handover decode_handover(std::string_view message, HandoverToken token);

}  // namespace obrin
