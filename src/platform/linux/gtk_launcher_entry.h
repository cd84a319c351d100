// The count on the program's launcher in docks that show one: they hear it as the signal Update
// of com.canonical.Unity.LauncherEntry on the session bus, for the desktop entry's address.
#pragma once

#include <gio/gio.h>

namespace obrin::linux_desktop {

inline constexpr const char* LAUNCHER_ENTRY_PATH = "/chat/obrin/client/LauncherEntry";
inline constexpr const char* LAUNCHER_APP_URI = "application://chat.obrin.client.desktop";

// Sends the count; 0 hides it. Without a dock listening, nobody hears it, which is fine.
void send_launcher_count(GDBusConnection* bus, unsigned count);

// Sends the progress of what the program is doing (0 to 1); visible false hides the bar.
void send_launcher_progress(GDBusConnection* bus, double progress, bool visible);

}  // namespace obrin::linux_desktop
