// UTF-8 (the program's text) to and from UTF-16 (Win32's text), and the system's messages.
#pragma once

#include <string>
#include <string_view>

namespace obrin::windows {

// Ill-formed input becomes U+FFFD in both directions.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's own message for a Win32 error code, without the line break at its end;
// "error <code>" when the system has none.
std::string system_message(unsigned long code);

}  // namespace obrin::windows
