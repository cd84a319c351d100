#include "platform/linux/gtk_notifications.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "common/page_assets.h"

namespace obrin::linux_desktop {
namespace {

constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* DEFAULT_ACTION_TEXT = "Открыть";

// The program's icon as raw pixels ("image-data": width, height, rowstride, alpha, bits per
// sample, channels, bytes), so that the desktop needs no installed icon theme entry.
GVariant* icon_hint() {
  static GVariant* icon = [] () -> GVariant* {
    auto asset = find_icon_asset("128x128.png");
    if (!asset) return nullptr;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset->content.data(), static_cast<gssize>(asset->content.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (!pixbuf) return nullptr;
    const int height = gdk_pixbuf_get_height(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // The last row may be shorter than the rowstride.
    const gsize length = static_cast<gsize>(rowstride) * (height - 1) +
                         static_cast<gsize>(gdk_pixbuf_get_width(pixbuf)) * channels *
                             ((gdk_pixbuf_get_bits_per_sample(pixbuf) + 7) / 8);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(pixbuf), length, 1);
    GVariant* value = g_variant_ref_sink(g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(pixbuf), height, rowstride,
                                                       gdk_pixbuf_get_has_alpha(pixbuf),
                                                       gdk_pixbuf_get_bits_per_sample(pixbuf), channels, bytes));
    g_object_unref(pixbuf);
    return value;
  }();
  return icon;
}

}  // namespace

struct DesktopNotifications::Shown {
  DesktopNotifications* owner = nullptr;
  WebKitNotification* notification = nullptr;  // a reference of ours; none for a notice of the program
  std::function<void(const std::string&)> notice_clicked;
  unsigned id = 0;                              // 0 until the service answered
  bool withdrawn = false;                       // the page closed it before the service answered
  std::string activation_token;
};

DesktopNotifications::DesktopNotifications(std::function<void(const std::string&)> clicked)
    : clicked_(std::move(clicked)), alive_(std::make_shared<DesktopNotifications*>(this)) {}

DesktopNotifications::~DesktopNotifications() {
  // The page is gone: its notifications on the desktop could no longer be clicked through.
  for (const auto& [id, shown] : by_id_) withdraw(id);
  while (!shown_.empty()) forget(shown_.begin()->first);
  if (bus_) {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

bool DesktopNotifications::connect() {
  if (bus_) return true;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return false;
  // Only the service's own signals count: a signal is taken from whoever owns the name now.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_INTERFACE, nullptr,
                                                     NOTIFICATIONS_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     reinterpret_cast<GDBusSignalCallback>(&on_signal), this, nullptr);
  return true;
}

void DesktopNotifications::show(WebKitNotification* notification) {
  if (!connect()) return;
  auto owned = std::make_unique<Shown>();
  Shown* shown = owned.get();
  shown->owner = this;
  shown->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
  g_signal_connect(notification, "closed", G_CALLBACK(&DesktopNotifications::on_page_closed), shown);
  shown_.emplace(shown, std::move(owned));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION_TEXT);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (GVariant* icon = icon_hint()) g_variant_builder_add(&hints, "{sv}", "image-data", icon);
  if (const char* name = g_get_prgname()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(name));
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* app_name = g_get_application_name();
  // The page is told nothing about failures: its notification simply never shows.
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", 0u, "", title ? title : "",
                                       body ? body : "", &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         reinterpret_cast<GAsyncReadyCallback>(&on_notify_reply),
                         new std::pair<std::weak_ptr<DesktopNotifications*>, Shown*>(alive_, shown));
}

void DesktopNotifications::show_notice(const std::string& summary, const std::string& body,
                                       std::function<void(const std::string&)> clicked) {
  if (!connect()) return;
  auto owned = std::make_unique<Shown>();
  Shown* shown = owned.get();
  shown->owner = this;
  shown->notice_clicked = std::move(clicked);
  shown_.emplace(shown, std::move(owned));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION_TEXT);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (GVariant* icon = icon_hint()) g_variant_builder_add(&hints, "{sv}", "image-data", icon);
  if (const char* name = g_get_prgname()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(name));
  const char* app_name = g_get_application_name();
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", 0u, "", summary.c_str(),
                                       body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         reinterpret_cast<GAsyncReadyCallback>(&on_notify_reply),
                         new std::pair<std::weak_ptr<DesktopNotifications*>, Shown*>(alive_, shown));
}

void DesktopNotifications::on_notify_reply(GObject* bus, GAsyncResult* result, void* data) {
  std::unique_ptr<std::pair<std::weak_ptr<DesktopNotifications*>, Shown*>> call(
      static_cast<std::pair<std::weak_ptr<DesktopNotifications*>, Shown*>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  guint32 id = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  auto alive = call->first.lock();
  if (!alive) {
    // The window went away while the service was answering: take the notification back.
    if (id)
      g_dbus_connection_call(G_DBUS_CONNECTION(bus), NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
                             "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
    return;
  }
  DesktopNotifications* self = *alive;
  Shown* shown = call->second;
  if (!self->shown_.contains(shown)) {
    if (id) self->withdraw(id);
    return;
  }
  if (!id) return self->forget(shown);
  if (shown->withdrawn) {
    self->withdraw(id);
    return self->forget(shown);
  }
  shown->id = id;
  self->by_id_[id] = shown;
}

// The page closed the notification, or the page it belongs to went away.
void DesktopNotifications::on_page_closed(WebKitNotification*, Shown* shown) {
  DesktopNotifications* self = shown->owner;
  if (!shown->id) {
    shown->withdrawn = true;  // withdrawn once the service has numbered it
    return;
  }
  self->withdraw(shown->id);
  self->forget(shown);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, void* data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  guint32 id = 0;
  const char* text = nullptr;
  if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &text);
    auto found = self->by_id_.find(id);
    if (found == self->by_id_.end() || !g_str_equal(text, DEFAULT_ACTION)) return;
    const std::string token = found->second->activation_token;
    if (!found->second->notification) {
      if (found->second->notice_clicked) found->second->notice_clicked(token);
      return;
    }
    webkit_notification_clicked(found->second->notification);
    if (self->clicked_) self->clicked_(token);
  } else if (g_str_equal(signal, "ActivationToken") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &text);
    if (auto found = self->by_id_.find(id); found != self->by_id_.end()) found->second->activation_token = text;
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto found = self->by_id_.find(id);
    if (found == self->by_id_.end()) return;
    Shown* shown = found->second;
    if (!shown->notification) return self->forget(shown);
    WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(shown->notification));
    self->forget(shown);  // first, so that the page's close below is not sent back to the desktop
    webkit_notification_close(notification);
    g_object_unref(notification);
  }
}

void DesktopNotifications::withdraw(unsigned id) {
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifications::forget(Shown* shown) {
  auto found = shown_.find(shown);
  if (found == shown_.end()) return;
  if (shown->id) by_id_.erase(shown->id);
  if (shown->notification) {
    g_signal_handlers_disconnect_by_data(shown->notification, shown);
    g_object_unref(shown->notification);
  }
  shown_.erase(found);
}

}  // namespace obrin::linux_desktop
