// A web view's page notifications shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus): the page's title and body with the
// program's icon; a click on one delivers the click to the page and tells the window; a
// notification that the page closes (or that goes with its page) is withdrawn from the desktop.
// The text is the page's plain text: a service that reads the body as markup gets it escaped.
// Only a few reach the desktop in a short time (platform/notification_pace.h); the rest are
// told by one fold, whose click shows the window as a page notification's does.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/notification_pace.h"

// The engine's own type name, declared as its headers do, so that this header need not pull them in.
typedef struct _WebKitNotification WebKitNotification;  // NOLINT(bugprone-reserved-identifier)

namespace obrin::linux_desktop {

// The bus name, object and interface of the desktop's notification service.
inline constexpr const char* NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";

// Lives on the event-loop thread; one per web view that may notify.
class DesktopNotifications {
 public:
  // clicked: the desktop's activation token for the click ("" when it gave none).
  explicit DesktopNotifications(std::function<void(const std::string& activation_token)> clicked);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Sends the notification to the desktop. Without a session bus or a service it is dropped.
  void show(WebKitNotification* notification);

  // A notification of the chat that came without a page object (its service worker's): paced
  // and escaped as the page's; its click shows the window.
  void show_text(const std::string& title, const std::string& body);

  // A notice of the program's own (no page's): its click runs clicked instead of the page's road.
  void show_notice(const std::string& summary, const std::string& body,
                   std::function<void(const std::string& activation_token)> clicked);

 private:
  struct Shown;

  bool connect();
  // Runs send once the service's capabilities are known (at once when they are).
  void when_capabilities_known(std::function<void()> send);
  void ask_capabilities();
  static void on_capabilities_reply(GObject* bus, GAsyncResult* result, void* data);
  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               void* self);
  // Sends one of ours, page's or program's, in the form the service reads.
  void send(Shown* shown, const std::string& summary, const std::string& body);
  void schedule_fold();
  static gboolean on_fold_due(void* self);
  void send_fold(unsigned count);
  static void on_fold_reply(GObject* bus, GAsyncResult* result, void* data);
  static void on_notify_reply(GObject* bus, GAsyncResult* result, void* data);
  static void on_page_closed(WebKitNotification* notification, Shown* shown);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, void* self);
  void withdraw(unsigned id);
  void forget(Shown* shown);

  std::function<void(const std::string&)> clicked_;
  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
  unsigned owner_subscription_ = 0;
  // What the service that owns the name now can do: asked once per owner.
  unsigned owner_generation_ = 0;  // counts the owner changes
  bool capabilities_known_ = false;
  bool asking_capabilities_ = false;
  bool body_markup_ = false;
  std::vector<std::function<void()>> waiting_for_capabilities_;
  NotificationPace pace_;
  unsigned fold_timer_ = 0;
  unsigned fold_id_ = 0;  // the fold on the desktop, 0 while none is
  std::string fold_activation_token_;
  std::map<Shown*, std::unique_ptr<Shown>> shown_;  // every notification of the page still open
  std::map<unsigned, Shown*> by_id_;                // those the service has numbered
  // Alive while this object is: replies that come after it has gone find it expired.
  std::shared_ptr<DesktopNotifications*> alive_;
};

}  // namespace obrin::linux_desktop
