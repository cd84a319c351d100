// The Linux form of installing an update (platform/installer.h): the pieces that the start of
// the root helper is made of, open to the tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/installer.h"

namespace obrin::installer {

// Starts the program with the arguments once the process wait_pid has ended, so that the new
// copy does not hand over to the old one; detached, in a session of its own.
Result<void> start_after_exit(pid_t wait_pid, const std::filesystem::path& program,
                              const std::vector<std::string>& arguments);

// Why the installation failed, from the way the privilege command ended (waitpid's status).
std::string install_failure_text(int wait_status);

}  // namespace obrin::installer
