// What installing an update needs from the system: a private temporary folder, new files in it,
// the kinds of installer file the system takes, and the installation itself. The Linux backend
// is linux/installer.cpp: the package's own root helper, run through the
// privilege command, checks and installs the Debian package while the program waits. The Windows
// backend is windows/installer.cpp: the installer is opened with the shell's
// "open" action, replaces the program once it has ended, and restarts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::installer {

// This system's name among the update manifest's platforms: "linux" or "windows".
std::string_view update_platform_name();

// The installer files this system starts, by extension without the dot: "deb" on Linux, "exe"
// (NSIS) and "msi" on Windows.
std::span<const std::string_view> installer_extensions();

// Whether an installer may come inside a ZIP archive. Not on Linux: the root helper checks the
// signature of the very file it installs, so the signed download must be the package itself.
bool installer_may_come_in_archive();

// One installation to start, its command made by the updater for the installer's kind.
struct InstallerStart {
  std::filesystem::path installer;  // the written installer file
  std::filesystem::path program;    // what is started: the installer, msiexec or the privilege command
  // Windows: the argument text, already quoted for the system's command-line reader.
  std::string command_line;
  // Linux: the arguments one by one, started without a shell (the root helper by absolute path,
  // the package, the version and the release's signature, which the helper checks again).
  std::vector<std::string> arguments;
  // Linux: started again, as the user, with process_args once the package is installed.
  std::filesystem::path restart_program;
  std::vector<std::string> process_args;
};

// Starts the installation; `finished` runs once, on any thread. An error means nothing was
// installed and the program goes on. Success means the program is to end now: on Linux the
// package is installed and the new version starts in its place once this process has ended; on
// Windows the installer has started, waits for the program to end and replaces it.
void start_installer(const InstallerStart& start, std::function<void(Result<void>)> finished);

// Whether the installer still reads the update folder once `finished` has reported success
// (Windows: the installer runs from it); otherwise the folder is removed then.
bool installer_reads_folder_after_start();

// A new folder under the system's temporary folder, named prefix + random characters, that
// only this user can enter. Its path is absolute.
Result<std::filesystem::path> make_private_temp_folder(const std::string& prefix);

// Writes a file that must not exist yet (a link in its place is not followed).
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace obrin::installer
