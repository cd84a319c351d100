// The user's folders and the program's own path on Windows.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace obrin::windows {

// RoamingAppData joined with the identifier.
Result<std::filesystem::path> config_dir(const std::string& identifier);

// The path of the running executable.
std::filesystem::path executable_path();

}  // namespace obrin::windows
