/*
 * Adapts the shared handover codec to Windows, without a token, and interprets the result of
 * taking the instance lock.
 */
#include "platform/windows/handover_message.h"

#include <windows.h>

#include <string_view>

#include "platform/handover_codec.h"

namespace obrin::windows {

std::string encode_handover(const Handover& handover) { return obrin::encode_handover(handover, HandoverToken::none); }

std::optional<Handover> decode_handover(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // Empty data also stops here, before the UTF-8 check, which would fail on zero length.
  if (text.find('\0') == text.npos) return std::nullopt;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) == 0)
    return std::nullopt;
  return obrin::decode_handover(text, HandoverToken::none);
}

LockOutcome lock_outcome(void* mutex, unsigned long error) {
  // Creating a mutex that exists still yields a handle, so only the error code tells the first
  // copy from a later one.
  if (mutex) return error == ERROR_ALREADY_EXISTS ? LockOutcome::running : LockOutcome::claimed;
  return error == ERROR_ACCESS_DENIED ? LockOutcome::running : LockOutcome::failed;
}

}  // namespace obrin::windows
