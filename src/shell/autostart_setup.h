// The autostart switch of the tray and the first-start step that turns autostart on once per
// user. The entry itself is the platform's AutostartEntry, registered as a shared state.
#pragma once

#include "common/app.h"
#include "platform/autostart.h"

namespace obrin::shell {

// In the configuration directory: present once the first-start step has turned autostart on.
inline constexpr const char* AUTOSTART_MARKER_FILE_NAME = "autostart-initialized";

// The switch "--autostart" that the entry starts the program with.
inline constexpr const char* AUTOSTART_SWITCH = "--autostart";

AutostartResult<void> enable_autostart(const AppHandle& app);
AutostartResult<void> disable_autostart(const AppHandle& app);
AutostartResult<bool> is_autostart_enabled(const AppHandle& app);

// Turns autostart on at the first start that succeeds in doing so, then leaves the marker, so
// that the user's later choice stands. Skipped when the configuration directory is unknown;
// retried at the next start when enabling failed. Reports nothing.
void initialize_autostart_once(const AppHandle& app);

}  // namespace obrin::shell
