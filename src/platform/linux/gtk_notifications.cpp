#include "platform/linux/gtk_notifications.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>

#include "platform/linux/gtk_icon.h"

namespace obrin::linux_desktop {
namespace {

constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* DEFAULT_ACTION_TEXT = "Открыть";
// How long notifications wait for a service that does not tell what it can do.
constexpr int CAPABILITIES_TIMEOUT_MS = 3000;

// The program's icon as raw pixels ("image-data": width, height, rowstride, alpha, bits per
// sample, channels, bytes), so that the desktop needs no installed icon theme entry.
GVariant* icon_hint() {
  static GVariant* icon = []() -> GVariant* {
    GdkPixbuf* pixbuf = new_icon_pixbuf("128x128.png");
    if (!pixbuf) return nullptr;
    const int height = gdk_pixbuf_get_height(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // The last row may be shorter than the rowstride.
    const gsize length =
        static_cast<gsize>(rowstride) * (height - 1) + static_cast<gsize>(gdk_pixbuf_get_width(pixbuf)) * channels *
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

// The default action, the program's icon and its desktop entry, as every notification of ours has.
void add_common_parts(GVariantBuilder* actions, GVariantBuilder* hints) {
  g_variant_builder_init(actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(actions, "s", DEFAULT_ACTION_TEXT);
  g_variant_builder_init(hints, G_VARIANT_TYPE("a{sv}"));
  if (GVariant* icon = icon_hint()) g_variant_builder_add(hints, "{sv}", "image-data", icon);
  if (const char* name = g_get_prgname())
    g_variant_builder_add(hints, "{sv}", "desktop-entry", g_variant_new_string(name));
}

// Text as markup that reads as the same text: the entities every markup-reading service knows
// (&#39; rather than &apos;, which not every one of them takes).
std::string escaped_for_markup(const char* text) {
  std::string escaped;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += *c;
    }
  }
  return escaped;
}

template <typename Data>
using Pending = std::pair<std::weak_ptr<DesktopNotifications*>, Data>;

// The id the service gave a notification, from its answer to Notify; 0 when it gave none.
guint32 notification_id_of(GObject* bus, GAsyncResult* result) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  guint32 id = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  return id;
}

void close_notification(GDBusConnection* bus, guint32 id) {
  g_dbus_connection_call(bus, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

struct DesktopNotifications::Shown {
  DesktopNotifications* owner = nullptr;
  WebKitNotification* notification = nullptr;  // a reference of ours; none for a notice of the program
  std::function<void(const std::string&)> notice_clicked;
  unsigned id = 0;         // 0 until the service answered
  bool withdrawn = false;  // the page closed it before the service answered
  std::string activation_token;
};

DesktopNotifications::DesktopNotifications(std::function<void(const std::string&)> clicked)
    : clicked_(std::move(clicked)), alive_(std::make_shared<DesktopNotifications*>(this)) {}

DesktopNotifications::~DesktopNotifications() {
  if (fold_timer_) g_source_remove(fold_timer_);
  // The page is gone: its notifications on the desktop could no longer be clicked through.
  for (const auto& [id, shown] : by_id_) withdraw(id);
  if (fold_id_) withdraw(fold_id_);
  while (!shown_.empty()) forget(shown_.begin()->first);
  if (bus_) {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_dbus_connection_signal_unsubscribe(bus_, owner_subscription_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

bool DesktopNotifications::connect() {
  if (bus_) return true;
  // A connection of its own, not the process's shared one: the engine's own notification calls
  // are taken off the shared one (gtk_worker_notifications.h), and ours must never be.
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return false;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!bus_) return false;
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
  // Only the service's own signals count: a signal is taken from whoever owns the name now.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_INTERFACE, nullptr,
                                                     NOTIFICATIONS_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     reinterpret_cast<GDBusSignalCallback>(&on_signal), this, nullptr);
  // Another service can take the name over; what it can do is asked again.
  owner_subscription_ =
      g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                         "/org/freedesktop/DBus", NOTIFICATIONS_SERVICE, G_DBUS_SIGNAL_FLAGS_NONE,
                                         reinterpret_cast<GDBusSignalCallback>(&on_owner_changed), this, nullptr);
  return true;
}

void DesktopNotifications::show(WebKitNotification* notification) {
  if (!connect()) return;
  const char* tag = webkit_notification_get_tag(notification);
  if (pace_notification(pace_, tag ? tag : "", PaceClock::now()) == PaceAnswer::hold) return schedule_fold();
  auto owned = std::make_unique<Shown>();
  Shown* shown = owned.get();
  shown->owner = this;
  shown->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
  g_signal_connect(notification, "closed", G_CALLBACK(&DesktopNotifications::on_page_closed), shown);
  shown_.emplace(shown, std::move(owned));
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  when_capabilities_known([this, shown, title = std::string(title ? title : ""), body = std::string(body ? body : "")] {
    send(shown, title, body);
  });
}

void DesktopNotifications::show_text(const std::string& title, const std::string& body) {
  if (!connect()) return;
  if (pace_notification(pace_, "", PaceClock::now()) == PaceAnswer::hold) return schedule_fold();
  auto owned = std::make_unique<Shown>();
  Shown* shown = owned.get();
  shown->owner = this;
  // No page object to tell of the click: it shows the window, as a page notification's does.
  shown->notice_clicked = clicked_;
  shown_.emplace(shown, std::move(owned));
  when_capabilities_known([this, shown, title, body] { send(shown, title, body); });
}

void DesktopNotifications::when_capabilities_known(std::function<void()> send) {
  if (capabilities_known_) return send();
  waiting_for_capabilities_.push_back(std::move(send));
  if (!asking_capabilities_) ask_capabilities();
}

void DesktopNotifications::ask_capabilities() {
  asking_capabilities_ = true;
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "GetCapabilities",
                         nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, CAPABILITIES_TIMEOUT_MS, nullptr,
                         reinterpret_cast<GAsyncReadyCallback>(&on_capabilities_reply),
                         new Pending<unsigned>(alive_, owner_generation_));
}

void DesktopNotifications::on_capabilities_reply(GObject* bus, GAsyncResult* result, void* data) {
  std::unique_ptr<Pending<unsigned>> call(static_cast<Pending<unsigned>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  const bool answered = reply != nullptr;
  bool markup = false;
  if (reply) {
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) markup = markup || g_str_equal(name, "body-markup");
    g_variant_iter_free(names);
    g_variant_unref(reply);
  }
  auto alive = call->first.lock();
  if (!alive) return;
  DesktopNotifications* self = *alive;
  self->asking_capabilities_ = false;
  if (call->second != self->owner_generation_) return self->ask_capabilities();  // asked of a service gone since
  // A service that did not answer is taken to read markup: escaped text is at worst shown with
  // its entities, never as markup. It is asked again at the next notification.
  self->capabilities_known_ = answered;
  self->body_markup_ = markup || !answered;
  auto waiting = std::move(self->waiting_for_capabilities_);
  self->waiting_for_capabilities_.clear();
  for (auto& send : waiting) send();
}

void DesktopNotifications::on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                            GVariant*, void* data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  ++self->owner_generation_;
  self->capabilities_known_ = false;
  // The fold went with the service that showed it; its number means nothing to the next one.
  self->fold_id_ = 0;
  self->fold_activation_token_.clear();
  fold_closed(self->pace_);
}

void DesktopNotifications::send(Shown* shown, const std::string& summary, const std::string& body) {
  if (!shown_.contains(shown)) return;
  if (shown->withdrawn) return forget(shown);  // closed by the page before it was sent
  GVariantBuilder actions, hints;
  add_common_parts(&actions, &hints);
  // Another person's text: what a markup-reading service would take for tags is escaped. The
  // summary is plain text by the protocol.
  const std::string body_text = body_markup_ ? escaped_for_markup(body.c_str()) : body;
  const char* app_name = g_get_application_name();
  // The page is told nothing about failures: its notification simply never shows.
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", 0u, "", summary.c_str(),
                                       body_text.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         reinterpret_cast<GAsyncReadyCallback>(&on_notify_reply), new Pending<Shown*>(alive_, shown));
}

void DesktopNotifications::schedule_fold() {
  if (fold_timer_) return;
  const auto due = next_fold(pace_);
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - PaceClock::now()).count();
  fold_timer_ =
      g_timeout_add(static_cast<guint>(std::max<long long>(wait, 0)), &DesktopNotifications::on_fold_due, this);
}

gboolean DesktopNotifications::on_fold_due(void* data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  self->fold_timer_ = 0;
  if (auto count = take_fold(self->pace_, PaceClock::now()))
    self->when_capabilities_known([self, count = *count] { self->send_fold(count); });
  self->schedule_fold();
  return G_SOURCE_REMOVE;
}

// The fold takes the place of the one on the desktop, so that a long burst stays one notification.
void DesktopNotifications::send_fold(unsigned count) {
  GVariantBuilder actions, hints;
  add_common_parts(&actions, &hints);
  const char* app_name = g_get_application_name();
  g_dbus_connection_call(bus_, NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", fold_id_, "",
                                       fold_text(count).c_str(), "", &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         reinterpret_cast<GAsyncReadyCallback>(&on_fold_reply), new Pending<int>(alive_, 0));
}

void DesktopNotifications::on_fold_reply(GObject* bus, GAsyncResult* result, void* data) {
  std::unique_ptr<Pending<int>> call(static_cast<Pending<int>*>(data));
  const guint32 id = notification_id_of(bus, result);
  auto alive = call->first.lock();
  if (!alive) {
    if (id) close_notification(G_DBUS_CONNECTION(bus), id);
    return;
  }
  DesktopNotifications* self = *alive;
  if (!id) return fold_closed(self->pace_);  // never shown: the next fold counts anew
  if (id != self->fold_id_) self->fold_activation_token_.clear();
  self->fold_id_ = id;
}

void DesktopNotifications::show_notice(const std::string& summary, const std::string& body,
                                       std::function<void(const std::string&)> clicked) {
  if (!connect()) return;
  auto owned = std::make_unique<Shown>();
  Shown* shown = owned.get();
  shown->owner = this;
  shown->notice_clicked = std::move(clicked);
  shown_.emplace(shown, std::move(owned));
  // A page's file name may be in it: it is plain text as well.
  when_capabilities_known([this, shown, summary, body] { send(shown, summary, body); });
}

void DesktopNotifications::on_notify_reply(GObject* bus, GAsyncResult* result, void* data) {
  std::unique_ptr<Pending<Shown*>> call(static_cast<Pending<Shown*>*>(data));
  const guint32 id = notification_id_of(bus, result);
  auto alive = call->first.lock();
  if (!alive) {
    // The window went away while the service was answering: take the notification back.
    if (id) close_notification(G_DBUS_CONNECTION(bus), id);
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
  // Must come before forget(), which frees the record holding the number.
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
    if (id && id == self->fold_id_) {
      // The fold stands for notifications of the page that are gone: the click shows the window.
      if (g_str_equal(text, DEFAULT_ACTION) && self->clicked_) self->clicked_(self->fold_activation_token_);
      return;
    }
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
    if (id && id == self->fold_id_) self->fold_activation_token_ = text;
    if (auto found = self->by_id_.find(id); found != self->by_id_.end()) found->second->activation_token = text;
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (id && id == self->fold_id_) {
      self->fold_id_ = 0;
      self->fold_activation_token_.clear();
      fold_closed(self->pace_);
      return;
    }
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

void DesktopNotifications::withdraw(unsigned id) { close_notification(bus_, id); }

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
