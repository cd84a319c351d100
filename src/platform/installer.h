// What installing an update needs from the system: a private temporary folder, new files in it,
// the kinds of installer file the system takes, and the start of the installation. The Linux
// backend is src/platform/linux/package_install.cpp: a detached helper installs a Debian package
// with administrator rights and starts the program again. The Windows backend is
// src/platform/windows/installer_start.cpp: the installer is opened with the shell's "open"
// action and restarts the program itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/result.h"

namespace obrin::installer {

// The installer files this system starts, by extension without the dot: "deb" on Linux, "exe"
// (NSIS) and "msi" on Windows.
std::span<const std::string_view> installer_extensions();

// One installation to start. Each backend reads its own fields.
struct InstallerStart {
  std::filesystem::path installer;        // the written installer file
  std::vector<std::string> process_args;  // the new version is started with these
  // Windows: the program to open and its argument text (the installer itself, or the system's
  // msiexec with the package), already quoted.
  std::filesystem::path program;
  std::string command_line;
  // Linux: runs the package manager with administrator rights; the program started afterwards.
  std::string privilege_command;
  std::filesystem::path restart_program;
};

// Starts the installation and does not wait for it; the program is to end right after a
// success, so that the installer can replace it.
Result<void> start_installer(const InstallerStart& start);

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
