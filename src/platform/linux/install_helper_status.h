// How the package's root install helper ends, and what the program tells the user for each end.
// The helper (src/install_helper/) and the program (package_install.cpp) share this table.
#pragma once

#include <string>

namespace obrin::installer {

// The helper's exit statuses. 126 and 127 are the privilege command's own: the authorization
// was refused or its dialog dismissed (126), or it could not be asked for at all (127).
enum InstallHelperStatus : int {
  INSTALLED = 0,
  WRONG_USE = 64,
  PACKAGE_UNREADABLE = 65,
  SIGNATURE_MISMATCH = 66,
  NOT_OUR_PACKAGE = 67,
  OTHER_VERSION = 68,
  PACKAGE_MANAGER_FAILED = 69,
  WORK_FOLDER_FAILED = 70,
  AUTHORIZATION_REFUSED = 126,
  AUTHORIZATION_UNAVAILABLE = 127,
};

// The reason shown after "Не удалось установить обновление: ".
std::string install_helper_failure_text(int exit_status);

}  // namespace obrin::installer
