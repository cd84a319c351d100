// What the Windows backend does through the shell and the user's profile: the configuration
// folder, message boxes, opening an address and starting an installer with the "open" action.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/result.h"

namespace obrin::windows {

// RoamingAppData joined with the identifier.
Result<std::filesystem::path> config_dir(const std::string& identifier);

// The path of the running executable.
std::filesystem::path executable_path();

std::shared_ptr<MessageDialogs> make_message_boxes();

// The text for a failed start by ShellExecuteW, from its return code.
std::string shell_execute_error_text(long long code);

// Starts program with the "open" action and the argument text, its window shown normally;
// does not wait. Fails with shell_execute_error_text.
Result<void> shell_open(const std::filesystem::path& program, const std::string& arguments);

// Hands an address to the user's default handler; failures are ignored.
void open_address(const std::string& url);

}  // namespace obrin::windows
