// The data of the message a later copy sends to the first: tag 1543, and the working directory
// followed, for each argument (the program path first), by one zero byte and the argument,
// all in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/single_instance.h"

namespace obrin::windows {

inline constexpr std::uintptr_t HANDOVER_TAG = 1543;
inline constexpr unsigned HANDOVER_SEND_LIMIT_MS = 10000;
inline constexpr int HANDOVER_LOOKUPS = 40;
inline constexpr unsigned HANDOVER_LOOKUP_PAUSE_MS = 25;

std::string encode_handover(const Handover& handover);

// None for data that a later copy does not send: no program path (no zero byte at all) or
// text that is not UTF-8.
std::optional<Handover> decode_handover(std::span<const std::uint8_t> data);

}  // namespace obrin::windows
