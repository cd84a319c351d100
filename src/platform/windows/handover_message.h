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

// What making the named lock tells (its handle, or null, and the last error): this copy claimed
// it, a first copy runs (the lock exists; or it may not even be opened, as one held by a copy
// running elevated), or the lock cannot be had at all.
enum class LockOutcome { claimed, running, failed };
LockOutcome lock_outcome(void* mutex, unsigned long error);

// None for data that a later copy does not send: no program path (no zero byte at all) or
// text that is not UTF-8.
std::optional<Handover> decode_handover(std::span<const std::uint8_t> data);

}  // namespace obrin::windows
