#include "platform/windows/handover_message.h"

#include <windows.h>

#include <string_view>

namespace obrin::windows {

std::string encode_handover(const Handover& handover) {
  std::string data = handover.working_directory;
  for (const auto& argument : handover.arguments) {
    data.push_back('\0');
    data += argument;
  }
  return data;
}

std::optional<Handover> decode_handover(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.find('\0') == text.npos) return std::nullopt;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) == 0)
    return std::nullopt;
  Handover handover;
  std::size_t start = 0;
  std::size_t zero = text.find('\0');
  handover.working_directory = std::string(text.substr(0, zero));
  while (zero != text.npos) {
    start = zero + 1;
    zero = text.find('\0', start);
    handover.arguments.emplace_back(text.substr(start, zero == text.npos ? text.npos : zero - start));
  }
  return handover;
}

LockOutcome lock_outcome(void* mutex, unsigned long error) {
  if (mutex) return error == ERROR_ALREADY_EXISTS ? LockOutcome::running : LockOutcome::claimed;
  return error == ERROR_ACCESS_DENIED ? LockOutcome::running : LockOutcome::failed;
}

}  // namespace obrin::windows
