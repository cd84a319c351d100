// The XDG base folders of the user.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.h"

namespace obrin::linux_desktop {

Result<std::filesystem::path> xdg_config_home();  // $XDG_CONFIG_HOME or ~/.config
Result<std::filesystem::path> xdg_data_home();    // $XDG_DATA_HOME or ~/.local/share
Result<std::filesystem::path> xdg_cache_home();   // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR, when it is a folder (not a link) of the user's that no one else may enter.
Result<std::filesystem::path> xdg_runtime_dir();
// $XDG_CONFIG_DIRS in order of importance, relative entries left out; /etc/xdg when unset or empty.
std::vector<std::filesystem::path> xdg_config_dirs();

}  // namespace obrin::linux_desktop
