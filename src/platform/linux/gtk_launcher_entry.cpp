/*
 * Tells docks what to draw on the program's launcher by broadcasting one Update signal per call,
 * each carrying its own value and visibility pair, with no state kept between calls.
 */
#include "platform/linux/gtk_launcher_entry.h"

namespace obrin::linux_desktop {

void send_launcher_count(GDBusConnection* bus, unsigned count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  // The null destination makes this a broadcast; g_variant_new ends the builder and takes its
  // contents, so nothing is left to clear.
  g_dbus_connection_emit_signal(bus, nullptr, LAUNCHER_ENTRY_PATH, "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", LAUNCHER_APP_URI, &properties), nullptr);
}

void send_launcher_progress(GDBusConnection* bus, double progress, bool visible) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // Sent as given, with no clamping: keeping it within 0 to 1 is up to the caller.
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  g_dbus_connection_emit_signal(bus, nullptr, LAUNCHER_ENTRY_PATH, "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", LAUNCHER_APP_URI, &properties), nullptr);
}

}  // namespace obrin::linux_desktop
