// The shell's "open" action on Windows: starting a program (the installer) and handing an address
// to the user's default handler.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace obrin::windows {

// The text for a failed start by ShellExecuteW, from its return code.
std::string shell_execute_error_text(long long code);

// Starts program with the "open" action and the argument text, its window shown normally;
// does not wait. Fails with shell_execute_error_text.
Result<void> shell_open(const std::filesystem::path& program, const std::string& arguments);

// Hands an address to the user's default handler; failures are ignored.
void open_address(const std::string& url);

}  // namespace obrin::windows
