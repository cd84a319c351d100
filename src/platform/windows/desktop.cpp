#include "platform/desktop.h"

#include "platform/windows/game_sources.h"
#include "platform/windows/registry_autostart.h"
#include "platform/windows/system_actions.h"
#include "platform/windows/win32_shell.h"

namespace obrin {

Result<Desktop> make_desktop(const AppIdentity& identity, const std::vector<std::string>& autostart_arguments) {
  auto shell = windows::make_win32_shell(identity);
  if (!shell) return fail(shell.error());
  const auto executable = windows::executable_path();
  return Desktop{
      *shell,
      windows::make_registry_autostart_entry(windows::make_system_registry(), identity.product_name, executable,
                                             autostart_arguments),
      windows::make_message_boxes(),
      windows::windows_game_sources(),
      executable,
  };
}

}  // namespace obrin
