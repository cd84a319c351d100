// obrin-install-update PACKAGE VERSION SIGNATURE: installs a signed OBRIN package as root.
// Started by the program through pkexec; see install_helper/install_update.h.
#include <span>

#include "install_helper/install_update.h"
#include "install_helper/settings.h"

int main(int argc, char** argv) {
  return obrin::install_helper::run_install_helper(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0),
                                                   obrin::install_helper::BUILT_IN_SETTINGS);
}
