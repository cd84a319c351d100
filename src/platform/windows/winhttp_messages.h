// The texts of WinHTTP's failures, which are not the system's: what the user reads after
// "Не удалось проверить обновления: " must not be a bare number.
#pragma once

#include <string>

namespace obrin::windows {

// WinHTTP's message for its codes (12001-12999), or the system's message for any other code.
std::string winhttp_message(unsigned long code);

// The Russian text of a WinHTTP code where winhttp.dll has no message for it.
std::string winhttp_fallback_text(unsigned long code);

}  // namespace obrin::windows
