// The user's folders and the program's own path on Windows.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace obrin::windows {

// RoamingAppData joined with the identifier.
Result<std::filesystem::path> config_dir(const std::string& identifier);

// LocalAppData joined with the identifier: what must not travel with a roaming profile.
Result<std::filesystem::path> local_data_dir(const std::string& identifier);

// The web view's profile (cookies, local storage): big and of this machine only, so in the
// local folder, as the runtime's own guidance has it; a profile left in the roaming folder by an
// earlier version is moved there once. Empty when no folder can be found (the runtime's default).
std::filesystem::path web_view_profile(const std::string& identifier);

// The path of the running executable.
std::filesystem::path executable_path();

}  // namespace obrin::windows
