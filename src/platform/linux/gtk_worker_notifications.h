// A chat's service worker shows its notifications (registration.showNotification) through the
// engine alone: the engine sends them to the desktop's notification service itself, on the
// program's shared session-bus connection, with no signal to the program, so they would bypass
// the pace, the escaping, the unread mark and the click that shows the window. This takes those
// calls off that connection before they leave the process and hands their title and body to the
// window's own notification road instead. The program's own notifications travel on
// connections of their own (gtk_notifications.cpp), so only the engine's are ever taken.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace obrin::linux_desktop {

// The title and body of one Notify call, when the message is the engine's call of the
// notification service's Notify method on its way out; nothing for any other message.
struct TakenNotification {
  std::string title;
  std::string body;
};
std::unique_ptr<TakenNotification> take_outgoing_notify(GDBusMessage* message, bool incoming);

// Lives on the event-loop thread; deliver runs there, once per notification taken.
class WorkerNotifications {
 public:
  using Deliver = std::function<void(const std::string& title, const std::string& body)>;
  explicit WorkerNotifications(Deliver deliver);
  ~WorkerNotifications();
  WorkerNotifications(const WorkerNotifications&) = delete;
  WorkerNotifications& operator=(const WorkerNotifications&) = delete;

 private:
  GDBusConnection* bus_ = nullptr;  // the process's shared session connection, a reference of ours
  unsigned filter_ = 0;
  // Reached from the bus's own thread; gone once this object is.
  std::shared_ptr<Deliver> deliver_;
};

}  // namespace obrin::linux_desktop
