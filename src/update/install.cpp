#include "update/install.h"

#include <cstring>
#include <system_error>

#include "platform/installer.h"
#include "update/signature.h"
#include "update/updater.h"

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
  if (auto trusted = verify_installer_signature(update.installer, release.signature, release.install.pubkey,
                                                release.version);
      !trusted)
    return fail(trusted.error());

  // Windows programs and packages are not installers on this system.
  const InstallerFormat format = recognise_installer(update.installer);
  if (format != InstallerFormat::zip && format != InstallerFormat::deb) return fail("invalid updater binary format");

  const std::string product = release.install.product_name;
  auto folder = installer::make_private_temp_folder(product + "-" + release.version + "-updater-");
  if (!folder) return fail(folder.error());

  PreparedInstaller prepared{*folder, {}};
  if (format == InstallerFormat::zip) {
    if (auto unpacked = unpack_zip(update.installer, *folder); !unpacked) {
      remove_folder(*folder);
      return fail(unpacked.error());
    }
    auto package = first_with_extension(*folder, "deb");
    if (!package) {
      remove_folder(*folder);
      return fail("binary for the current target not found in the archive");
    }
    prepared.package = *package;
  } else {
    prepared.package = *folder / (product + "-" + release.version + "-installer.deb");
    if (auto written = installer::write_new_file(prepared.package, update.installer); !written) {
      remove_folder(*folder);
      return fail(written.error());
    }
  }
  return prepared;
}

Result<void> install_update(const AppHandle& app, const PendingUpdate& update) {
  auto prepared = prepare_installer(update);
  if (!prepared) return fail(prepared.error());

  const Updater& updater = app.state<Updater>();
  // The helper starts before the tidy-up: should it fail to start, the program goes on with its
  // tray item, from which the user can try again. It waits for this process to end anyway.
  if (auto started = installer::start_package_install(updater.settings.privilege_command, prepared->package,
                                                      updater.settings.restart_program,
                                                      update.release.install.process_args);
      !started) {
    remove_folder(prepared->folder);
    return fail(started.error());
  }
  if (updater.shell) updater.shell->pre_exit_cleanup();
  app.request_exit(0);
  return {};
}

}  // namespace obrin::update
