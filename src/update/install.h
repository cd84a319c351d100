// Installing a pending update: the installer checked again, recognised (a Debian package on
// Linux, a Windows program or an MSI package on Windows, or a ZIP archive holding one), written
// into a private temporary folder, and started through the platform (platform/installer.h); the
// installer starts the program again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/app.h"
#include "common/result.h"
#include "platform/shell.h"
#include "update/update_state.h"

namespace obrin::update {

enum class InstallerFormat { zip, deb, windows_program, compound_document, unknown };

// By the first bytes: ZIP ("PK" 3 4, 5 6, 7 8, or "PK00PK" 3 4), Debian package ("!<arch>\n"
// whose first member is "debian-binary"), "MZ", the compound-document signature.
InstallerFormat recognise_installer(std::span<const std::uint8_t> bytes);

// The first entry of the folder, in the order the file system lists it, with one of these
// extensions (without the dot).
std::optional<std::filesystem::path> first_with_extension(const std::filesystem::path& folder,
                                                          std::span<const std::string_view> extensions);
std::optional<std::filesystem::path> first_with_extension(const std::filesystem::path& folder,
                                                          std::string_view extension);

// Checks the installer again and writes the file to start (package) into a new update folder.
struct PreparedInstaller {
  std::filesystem::path folder;
  std::filesystem::path package;
};
Result<PreparedInstaller> prepare_installer(const PendingUpdate& update);

// Installs the pending update; on the event-loop thread. The signature is checked again and the
// installer written to its folder before this returns; the installer itself runs on its own and
// this does not wait for it. `failed` runs once,
// later, on the event-loop thread when the installation fails, with the reason; the update
// folder is gone by then. On success the shell tidies up and the program ends with code 0 (on
// Linux once the package is installed; the new version then starts in its place).
void install_update(const AppHandle& app, WindowShell& window_shell, const PendingUpdate& update,
                    std::function<void(const std::string& error)> failed);

}  // namespace obrin::update
