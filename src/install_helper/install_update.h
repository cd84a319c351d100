// The install helper: `obrin-install-update PACKAGE VERSION SIGNATURE`, run as root through
// pkexec. It trusts nothing it is handed: the package is read once into memory, checked against
// the key built into the helper, copied into a root-owned folder, recognised there as OBRIN's
// package of that version, and only that copy is given to apt-get.
#pragma once

#include <span>

#include "install_helper/settings.h"

namespace obrin::install_helper {

// Runs the whole installation with the command-line arguments after the program name; answers
// the exit status (installer::InstallHelperStatus) after writing one line on standard error.
int run_install_helper(std::span<const char* const> arguments, const HelperSettings& settings);

}  // namespace obrin::install_helper
