#include "platform/linux/gtk_worker_notifications.h"

#include "platform/linux/gtk_notifications.h"

namespace obrin::linux_desktop {
namespace {

// What the filter, on the bus's thread, holds: the road on the event loop, while it lasts.
struct FilterData {
  std::weak_ptr<WorkerNotifications::Deliver> deliver;
};

struct Posted {
  std::weak_ptr<WorkerNotifications::Deliver> deliver;
  TakenNotification taken;
};

gboolean deliver_on_event_loop(void* data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  if (auto deliver = posted->deliver.lock()) (*deliver)(posted->taken.title, posted->taken.body);
  return G_SOURCE_REMOVE;
}

// Runs on the bus's own thread for every message in and out: only the taken ones stop here.
GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, void* data) {
  auto taken = take_outgoing_notify(message, incoming);
  if (!taken) return message;
  auto* posted = new Posted{static_cast<FilterData*>(data)->deliver, std::move(*taken)};
  g_main_context_invoke(nullptr, &deliver_on_event_loop, posted);
  // The engine's call never leaves: it gets no answer, and the desktop never sees its form.
  g_object_unref(message);
  return nullptr;
}

}  // namespace

std::unique_ptr<TakenNotification> take_outgoing_notify(GDBusMessage* message, bool incoming) {
  if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return nullptr;
  // Addressed by the interface, not the destination: the engine's proxy sends to the unique
  // name of the service's owner.
  const char* path = g_dbus_message_get_path(message);
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (!path || !interface || !member || !g_str_equal(path, NOTIFICATIONS_PATH) ||
      !g_str_equal(interface, NOTIFICATIONS_SERVICE) || !g_str_equal(member, "Notify"))
    return nullptr;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) return nullptr;
  const char* title = nullptr;
  const char* text = nullptr;
  g_variant_get_child(body, 3, "&s", &title);
  g_variant_get_child(body, 4, "&s", &text);
  return std::make_unique<TakenNotification>(TakenNotification{title ? title : "", text ? text : ""});
}

WorkerNotifications::WorkerNotifications(Deliver deliver) : deliver_(std::make_shared<Deliver>(std::move(deliver))) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;  // no session bus: the engine could not show them either
  filter_ = g_dbus_connection_add_filter(bus_, &on_message, new FilterData{deliver_},
                                         [](void* data) { delete static_cast<FilterData*>(data); });
}

WorkerNotifications::~WorkerNotifications() {
  if (!bus_) return;
  // The filter may still be running on the bus's thread; its data goes when it no longer can.
  g_dbus_connection_remove_filter(bus_, filter_);
  g_object_unref(bus_);
}

}  // namespace obrin::linux_desktop
