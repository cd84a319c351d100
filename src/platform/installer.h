// What installing an update needs from the system: a private temporary folder, new files in it,
// and the start of the package installation. The Linux backend is
// src/platform/linux/package_install.cpp: a detached helper installs a Debian package with
// administrator rights and starts the program again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/result.h"

namespace obrin::installer {

// A new folder under the system's temporary folder, named prefix + random characters, that
// only this user can enter.
Result<std::filesystem::path> make_private_temp_folder(const std::string& prefix);

// Writes a file that must not exist yet (a link in its place is not followed).
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A program to run: a path when the name has a slash, else found on PATH.
Result<std::filesystem::path> find_program(const std::string& name);

// The helper's command line: a shell that runs `<privilege> apt-get install --reinstall -y
// <package>` and, when that succeeded and the process wait_pid has ended, starts the program
// with the arguments. Every value is an argument of its own, never part of the script.
std::vector<std::string> package_install_command(const std::filesystem::path& privilege_program,
                                                 const std::filesystem::path& package, pid_t wait_pid,
                                                 const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments);

// Starts the command in a session of its own, so that it outlives this process; not waited for.
Result<void> start_detached(const std::vector<std::string>& command);

// Starts the helper for this process: finds the privilege command, then starts
// package_install_command(…, getpid(), …) detached.
Result<void> start_package_install(const std::string& privilege_command, const std::filesystem::path& package,
                                   const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace obrin::installer
