/*
 * Carries out one update as a chain of steps, each of which can end the run with a Refusal.
 * install reads the arguments and the package, verifies the signature over the bytes in memory,
 * writes those same bytes into a private folder, asks dpkg-deb what they contain and then runs
 * apt-get on the copy. run_install_helper turns the outcome into a line of text and an exit
 * status. The order matters: no package tool sees the bytes before the signature check has passed.
 */
#include "install_helper/install_update.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "install_helper/child_process.h"
#include "install_helper/package_fields.h"
#include "install_helper/package_file.h"
#include "install_helper/refusal.h"
#include "install_helper/work_folder.h"
#include "update/signature.h"

namespace obrin::install_helper {

using installer::InstallHelperStatus;

namespace {

constexpr const char* PROGRAM = "obrin-install-update";
// verify_installer_signature's text for a genuine signature made for another version.
constexpr std::string_view SIGNED_FOR_OTHER_VERSION = "The update was signed for version ";

struct Request {
  const char* package;
  std::string version;
  std::string signature;
};

bool is_plain_text(std::string_view text) {
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Step<Request> read_request(std::span<const char* const> arguments) {
  // Both ids must be 0, so a process with only an effective root id is refused as well.
  if (::geteuid() != 0 || ::getuid() != 0)
    return refuse(InstallHelperStatus::usage, "запускается только от имени root (через pkexec)");
  if (arguments.size() != 3)
    return refuse(InstallHelperStatus::usage, "нужны три аргумента: путь к пакету, версия, подпись");
  Request request{arguments[0], arguments[1], arguments[2]};
  if (!*request.package || request.version.empty() || request.signature.empty())
    return refuse(InstallHelperStatus::usage, "путь к пакету, версия и подпись не могут быть пустыми");
  // The version is repeated in the mismatch refusal, which has to stay a single line.
  if (!is_plain_text(request.version)) return refuse(InstallHelperStatus::usage, "в версии управляющие символы");
  return request;
}

Step<void> install(std::span<const char* const> arguments, const HelperSettings& settings) {
  auto request = read_request(arguments);
  if (!request) return std::unexpected(request.error());

  // The only read of the caller's file.
  auto bytes = read_package_file(request->package);
  if (!bytes) return std::unexpected(bytes.error());

  // Checked in memory, before anything is written as root; the copy below is of these bytes.
  auto verified = update::verify_installer_signature(*bytes, request->signature, settings.pubkey, request->version);
  if (!verified) {
    // The two cases are told apart only by how the error text begins, so the prefix must match the
    // wording in verify_installer_signature; otherwise a signature for another version is reported
    // as bad_signature.
    const bool other_version = std::string_view(verified.error()).starts_with(SIGNED_FOR_OTHER_VERSION);
    if (other_version) return refuse(InstallHelperStatus::other_version, "подпись другой версии: " + verified.error());
    return refuse(InstallHelperStatus::bad_signature, "подпись не подходит: " + verified.error());
  }

  auto work_folder = open_work_folder(settings.work_dir);
  if (!work_folder) return std::unexpected(work_folder.error());
  // Declared after work_folder and so destroyed before it: RunFolder borrows that descriptor for
  // its clean-up, which also has to finish while the lock is held.
  auto run_folder = RunFolder::make(*work_folder, settings.work_dir);
  if (!run_folder) return std::unexpected(run_folder.error());
  auto copy = run_folder->write_package(*bytes);
  if (!copy) return std::unexpected(copy.error());

  const auto environment = tool_environment(settings.passed_environment);
  auto fields = read_package_fields(*copy, environment);
  if (!fields) return refuse(InstallHelperStatus::not_obrin_package, "это не пакет OBRIN: " + fields.error());
  if (fields->package != "obrin")
    return refuse(InstallHelperStatus::not_obrin_package, "это пакет \"" + fields->package + "\", а не obrin");
  if (fields->version != request->version)
    return refuse(InstallHelperStatus::other_version,
                  "в пакете версия \"" + fields->version + "\", ожидалась " + request->version);

  auto apt = run_tool({std::string(settings.apt_get), "install", "--reinstall", "-y", *copy}, environment, false);
  if (!apt) return refuse(InstallHelperStatus::package_manager_failed, "apt-get не запустился: " + apt.error());
  // The status follows run_tool's rule, so an apt-get killed by signal 9 is reported as code 137.
  if (apt->status != 0)
    return refuse(InstallHelperStatus::package_manager_failed,
                  "apt-get завершился с кодом " + std::to_string(apt->status));
  return {};
}

}  // namespace

int run_install_helper(std::span<const char* const> arguments, const HelperSettings& settings) {
  ::umask(077);
  // The caller may stop reading our standard error; the line is then lost, the work goes on.
  ::signal(SIGPIPE, SIG_IGN);
  // The locals of install are gone when it returns, so the clean-up has run and the lock is
  // released before the line is written.
  const auto done = install(arguments, settings);
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, done.error().reason.c_str());
    return installer::exit_status(done.error().status);
  }
  std::fprintf(stderr, "%s: обновление установлено\n", PROGRAM);
  return installer::exit_status(InstallHelperStatus::installed);
}

}  // namespace obrin::install_helper
