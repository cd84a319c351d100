// The command lines that start a Windows installer for an update: the NSIS installer itself, or
// the system's msiexec with an MSI package, each with the install mode and the switches that
// make the installer start the new version with this process's arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "update/release.h"
#include "update/target.h"

namespace obrin::update {

struct InstallerCommand {
  std::filesystem::path program;
  std::string arguments;  // one command-line text, the arguments joined by single spaces
};

// The Debian package's command: the privilege command runs the package's root helper with the
// package, the release's version and its signature, each an argument of its own. Only programs
// named by absolute paths are run with administrator rights: a name looked up on the user's
// PATH could be anyone's.
Result<std::vector<std::string>> package_install_arguments(const std::filesystem::path& package,
                                                           const std::string& version, const std::string& signature,
                                                           const InstallSettings& settings);

// One process argument as the NSIS installer's command line carries it to the restarted program:
// quoted for the Windows command line, with "/" forcing quotes as a space does; none for an
// argument that holds a quote or begins with "/", which the installer's own reader would take
// apart or read as its switch (installer_command.cpp says how), and which is left out.
std::optional<std::string> quote_nsis_argument(std::string_view argument);

// The process arguments as the MSI property LAUNCHAPPARGS takes them (without the outer quotes).
std::string quote_msi_arguments(const std::vector<std::string>& arguments);

// The MSI form for InstallerKind::msi, the NSIS form for the others (only NSIS and MSI installers
// are started this way). systemroot: the SYSTEMROOT environment variable, none when it is not set.
InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   const InstallSettings& settings, const std::optional<std::string>& systemroot);

}  // namespace obrin::update
