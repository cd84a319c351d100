// The Linux form of installing an update (platform/installer.h): the pieces that the start of
// the root helper is made of, open to the tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/installer.h"
#include "common/result.h"

namespace obrin::installer {

// The privilege command's command line: it runs the root helper with the package, the version
// and the signature the helper checks again as root. Every value is an argument of its own.
std::vector<std::string> package_install_command(const InstallerStart& start);

// Starts the program with the arguments once the process wait_pid has ended, so that the new
// copy does not hand over to the old one; detached, in a session of its own.
Result<void> start_after_exit(pid_t wait_pid, const std::filesystem::path& program,
                              const std::vector<std::string>& arguments);

// Why the installation failed, from the way the privilege command ended (waitpid's status).
std::string install_failure_text(int wait_status);

}  // namespace obrin::installer
