// Folders that only the user may enter: the web profile holds the chat's session (its cookies and
// local storage), and a home folder that others can read (older installs, other distributions)
// must not hand it to them.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace obrin::linux_desktop {

// Makes the folder with its missing parents, each new one 0700, and narrows the folder itself to
// 0700 when it exists with more. A folder of another user is refused: it cannot be made private.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace obrin::linux_desktop
