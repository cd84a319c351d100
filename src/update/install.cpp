#include "update/install.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/installer.h"
#include "update/installer_command.h"
#include "update/signature.h"
#include "update/zip_unpack.h"

namespace obrin::update {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// An ar archive whose first member's name field (16 bytes, padded with spaces, perhaps ended
// by "/") is "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view magic = "!<arch>\n", member = "debian-binary";
  if (!starts_with(bytes, magic) || bytes.size() < magic.size() + 16) return false;
  const std::string_view field(reinterpret_cast<const char*>(bytes.data()) + magic.size(), 16);
  if (!field.starts_with(member)) return false;
  std::string_view rest = field.substr(member.size());
  if (rest.starts_with("/")) rest.remove_prefix(1);
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The extension an installer of this format is written with; "" for none.
std::string_view extension_of(InstallerFormat format) {
  switch (format) {
    case InstallerFormat::deb:
      return "deb";
    case InstallerFormat::windows_program:
      return "exe";
    case InstallerFormat::compound_document:
      return "msi";
    default:
      return "";
  }
}

bool system_takes(std::string_view extension) {
  const auto taken = installer::installer_extensions();
  return !extension.empty() && std::find(taken.begin(), taken.end(), extension) != taken.end();
}

// The command that installs the package: a Debian package through the privilege command and the
// root helper; an NSIS installer itself, or msiexec with an MSI package.
Result<installer::InstallerStart> installer_start(const std::filesystem::path& package, const UpdateRelease& release) {
  const InstallSettings& settings = release.install;
  installer::InstallerStart start;
  start.installer = package;
  start.process_args = settings.process_args;
  start.restart_program = settings.restart_program;
  const std::string extension = package.extension().string();
  if (extension == ".deb") {
    auto arguments = package_install_arguments(package, release.version, release.signature, settings);
    if (!arguments) return fail(arguments.error());
    start.program = settings.privilege_command;
    start.arguments = std::move(*arguments);
    return start;
  }
  const char* systemroot = std::getenv("SYSTEMROOT");
  const InstallerCommand command =
      installer_command(extension == ".msi" ? InstallerKind::msi : InstallerKind::nsis, package, settings,
                        systemroot ? std::optional<std::string>(systemroot) : std::nullopt);
  start.program = command.program;
  start.command_line = command.arguments;
  return start;
}

}  // namespace

InstallerFormat recognise_installer(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "PK\x03\x04"sv) || starts_with(bytes, "PK\x05\x06"sv) || starts_with(bytes, "PK\x07\x08"sv) ||
      starts_with(bytes, "PK00PK\x03\x04"sv))
    return InstallerFormat::zip;
  if (is_debian_package(bytes)) return InstallerFormat::deb;
  if (starts_with(bytes, "MZ"sv)) return InstallerFormat::windows_program;
  if (starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return InstallerFormat::compound_document;
  return InstallerFormat::unknown;
}

Result<PreparedInstaller> prepare_installer(const PendingUpdate& update) {
  const UpdateRelease& release = update.release;
  // Checked again right before use: the bytes have sat in memory since the download.
  if (auto trusted =
          verify_installer_signature(update.installer, release.signature, release.install.pubkey, release.version);
      !trusted)
    return fail(trusted.error());

  // Only the installers this system starts (Debian packages are no installers on Windows, nor
  // Windows programs on Linux), or an archive holding one.
  const InstallerFormat format = recognise_installer(update.installer);
  const std::string_view extension = extension_of(format);
  if (format != InstallerFormat::zip && !system_takes(extension)) return fail("invalid updater binary format");
  if (format == InstallerFormat::zip && !installer::installer_may_come_in_archive())
    return fail("пакет обновления должен быть подписан сам, а не в архиве");

  const std::string product = release.install.product_name;
  auto folder = installer::make_private_temp_folder(product + "-" + release.version + "-updater-");
  if (!folder) return fail(folder.error());

  PreparedInstaller prepared{*folder, {}};
  if (format == InstallerFormat::zip) {
    if (auto unpacked = unpack_zip(update.installer, *folder); !unpacked) {
      remove_folder(*folder);
      return fail(unpacked.error());
    }
    auto package = first_with_extension(*folder, installer::installer_extensions());
    if (!package) {
      remove_folder(*folder);
      return fail("binary for the current target not found in the archive");
    }
    prepared.package = *package;
  } else {
    prepared.package = *folder / (product + "-" + release.version + "-installer." + std::string(extension));
    if (auto written = installer::write_new_file(prepared.package, update.installer); !written) {
      remove_folder(*folder);
      return fail(written.error());
    }
  }
  return prepared;
}

void install_update(const AppHandle& app, WindowShell& window_shell, const PendingUpdate& update,
                    std::function<void(const std::string& error)> failed) {
  auto prepared = prepare_installer(update);
  if (!prepared) return app.post_to_event_loop([failed, error = prepared.error()] { failed(error); });

  auto start = installer_start(prepared->package, update.release);
  if (!start) {
    remove_folder(prepared->folder);
    return app.post_to_event_loop([failed, error = start.error()] { failed(error); });
  }

  // The outcome comes back to the event loop; the tidy-up only after success, so that after a
  // failure the program goes on with its tray item, from which the user can try again.
  installer::start_installer(
      *start, [app, &window_shell, folder = prepared->folder, failed = std::move(failed)](Result<void> done) {
        app.post_to_event_loop([app, &window_shell, folder, failed, done] {
          if (!done || !installer::installer_reads_folder_after_start()) remove_folder(folder);
          if (!done) return failed(done.error());
          window_shell.pre_exit_cleanup();
          app.request_exit(0);
        });
      });
}

}  // namespace obrin::update
