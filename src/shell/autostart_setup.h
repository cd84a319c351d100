// The first-start step that turns autostart on once per user. The entry itself is the platform's
// AutostartEntry, which start-up hands to this step and to the tray.
#pragma once

#include "common/app.h"
#include "platform/autostart.h"

namespace obrin::shell {

// In the configuration directory: present once the first-start step has turned autostart on.
inline constexpr const char* AUTOSTART_MARKER_FILE_NAME = "autostart-initialized";

// The switch "--autostart" that the entry starts the program with.
inline constexpr const char* AUTOSTART_SWITCH = "--autostart";

// Turns autostart on at the first start that succeeds in doing so, then leaves the marker, so
// that the user's later choice stands. Skipped when the configuration directory is unknown;
// retried at the next start when enabling failed. Reports nothing.
void initialize_autostart_once(const AppHandle& app, AutostartEntry& entry);

}  // namespace obrin::shell
