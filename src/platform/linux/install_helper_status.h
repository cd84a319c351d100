// The exit statuses of the root install helper (/usr/libexec/obrin/obrin-install-update) as the
// program sees them through pkexec, and the reason the program shows for each failure.
#pragma once

#include <string>

namespace obrin::installer {

enum class InstallHelperStatus : int {
  installed = 0,
  usage = 64,                   // wrong arguments, or not run as root
  unreadable_package = 65,      // the package file cannot be read, or is too large
  bad_signature = 66,           // the signature does not match the package
  not_obrin_package = 67,       // a signed file that is not OBRIN's Debian package
  other_version = 68,           // signed for, or holding, another version than the one verified
  package_manager_failed = 69,  // apt-get failed (for example another installation holds its lock)
  work_folder_failed = 70,      // the root-owned work folder cannot be made or written
  // pkexec's own statuses; the helper never ends with them.
  authorization_dismissed = 126,  // the password dialog was closed or the password refused
  not_authorized = 127,           // not allowed, no authentication agent, or the helper did not start
};

constexpr int exit_status(InstallHelperStatus status) { return static_cast<int>(status); }

// The Russian reason shown after "Не удалось установить обновление: " for the exit status of
// `pkexec obrin-install-update …`; an unknown status is named by its number.
std::string install_helper_failure_text(int exit_status);

}  // namespace obrin::installer
