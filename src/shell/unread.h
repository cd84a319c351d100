// The unread mark: notifications of the chat page that came while the main window was hidden or
// not focused are counted, and the tray (with the dock) shows the mark and how many until the
// window is shown and focused again.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "common/app.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace obrin::shell {

// "1 новое уведомление", "3 новых уведомления", "5 новых уведомлений" (Russian plural forms:
// 11-14 take the last form, 21 the first, and so on).
std::string new_notifications_text(unsigned count);

// The tray's tooltip: the product name alone without a count, "OBRIN — 3 новых уведомления" with.
std::string unread_tooltip(const std::string& product_name, unsigned count);

// How many of the tags counted already are remembered: the latest ones. A page that gives every
// notification a new tag, for days while the window stays away, keeps the memory as small.
constexpr std::size_t MAX_REMEMBERED_TAGS = 1024;

// The count since the mark was last cleared.
struct UnreadCount {
  unsigned count = 0;
  // Tags counted already, oldest first, as hashes: the page decides how long a tag is.
  std::deque<std::size_t> tags;
};

// Whether a notification shown now counts: only while the window is hidden or not focused.
bool notification_counts(bool window_visible, bool window_focused);

// Counts a notification the page showed; tag "" for one without. A tag counted already is the
// same notification replaced by the page (or shown again after it withdrew it): it does not
// count again (while it is among the latest MAX_REMEMBERED_TAGS). Answers whether the count changed.
bool count_notification(UnreadCount& unread, const std::string& tag);

// The program's mark: made at start-up, told of the page's notifications and of the user's return
// by the main window, and shown on the tray's icon once there is one. Event-loop thread only.
class UnreadMark {
 public:
  explicit UnreadMark(std::string product_name) : product_name_(std::move(product_name)) {}

  // The tray's icon (with the dock) shows the mark from now on.
  void show_on(std::shared_ptr<TrayIcon> icon) { icon_ = std::move(icon); }

  // The chat page showed a notification on the desktop. It counts while the main window is
  // hidden or not focused; a visible window not focused also asks for the user's attention.
  void note_page_notification(Window& main_window, const std::string& tag);

  // The user has the window again; the mark and the count go at once.
  void clear(Window& main_window);

 private:
  // Tells the tray and the window's task-list button the count, or that there is none.
  void show_count(Window& main_window, unsigned count);

  std::string product_name_;
  std::shared_ptr<TrayIcon> icon_;
  UnreadCount unread_;
};

// Clears the mark whenever the main window gains the focus while shown. The window's handler
// holds the mark.
void watch_unread(const std::shared_ptr<UnreadMark>& mark, const std::shared_ptr<NativeWindow>& main_window);

}  // namespace obrin::shell
