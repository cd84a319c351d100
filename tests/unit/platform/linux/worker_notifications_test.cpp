// Which messages on the shared session connection are the engine's notifications, taken off it
// for the program's own road: only an outgoing call of the service's Notify, however addressed.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/gtk_worker_notifications.h"

namespace obrin::linux_desktop {
namespace {

// Builds the arguments of a Notify call in their order on the bus, with title and body as the
// fourth and fifth. The result is a floating reference: g_dbus_message_set_body takes it over, so
// callers pass it straight on and do not release it.
GVariant* notify_body(const char* title, const char* body) {
  const char* actions[] = {"default", "Acknowledge", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The ^as copies the strings up to the nullptr, and a{sv} consumes the builder, so neither needs
  // clearing here.
  return g_variant_new("(susss^asa{sv}i)", "OBRIN", 0u, "", title, body, actions, &hints, -1);
}

TEST(WorkerNotifications, OnlyAnOutgoingNotifyCallIsTaken) {
  struct Case {
    const char* what;
    const char* destination;
    const char* path;
    const char* interface;
    const char* member;
    bool incoming;
    bool with_body;
    bool taken;
  };
  // The destination cannot decide, as the service's name and a unique name are both accepted.
  // Direction, path, interface, member and the presence of a body each have a row that refuses.
  const Case cases[] = {
      {"to the service's name", "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
       "org.freedesktop.Notifications", "Notify", false, true, true},
      {"to its owner's unique name, as a proxy sends", ":1.2", "/org/freedesktop/Notifications",
       "org.freedesktop.Notifications", "Notify", false, true, true},
      {"coming in (another program's call)", ":1.2", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
       "Notify", true, true, false},
      {"another method of the service", ":1.2", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
       "GetCapabilities", false, false, false},
      {"another interface's Notify", ":1.2", "/org/freedesktop/Notifications", "org.example.Other", "Notify", false,
       true, false},
      {"another object", ":1.2", "/org/example", "org.freedesktop.Notifications", "Notify", false, true, false},
      {"a Notify without its arguments", ":1.2", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
       "Notify", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GDBusMessage* message = g_dbus_message_new_method_call(c.destination, c.path, c.interface, c.member);
    if (c.with_body) g_dbus_message_set_body(message, notify_body("peer says:", "<b>привет</b>"));
    // Null means the message is not the program's to take.
    auto taken = take_outgoing_notify(message, c.incoming);
    ASSERT_EQ(taken != nullptr, c.taken);
    if (taken) {
      EXPECT_EQ(taken->title, "peer says:");
      EXPECT_EQ(taken->body, "<b>привет</b>");  // as the page gave it: the road escapes it
    }
    // Taking a notification leaves the caller's reference alone, so the message is released here
    // whether or not it was taken.
    g_object_unref(message);
  }
}

// Path, interface, member and body match an accepted call and the message is outgoing, so only its
// type can refuse it.
TEST(WorkerNotifications, ASignalNamedNotifyIsNotACall) {
  GDBusMessage* message =
      g_dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
  g_dbus_message_set_body(message, notify_body("t", "b"));
  EXPECT_EQ(take_outgoing_notify(message, false), nullptr);
  g_object_unref(message);
}

}  // namespace
}  // namespace obrin::linux_desktop
