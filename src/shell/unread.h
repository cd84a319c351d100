// The unread mark: notifications of the chat page that came while the main window was hidden or
// not focused are counted, and the tray (with the dock) shows the mark and how many until the
// window is shown and focused again.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "common/app.h"
#include "platform/shell.h"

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

// The application's mark, registered by watch_unread; read and written on the event-loop thread only.
struct UnreadMark {
  UnreadCount unread;
};

// Registers UnreadMark and clears the mark whenever the main window gains the focus while shown.
void watch_unread(const AppHandle& app, const std::shared_ptr<NativeWindow>& main_window);

// On the event-loop thread: the chat page showed a notification on the desktop. It counts while
// the main window is hidden or not focused; a visible window not focused also asks for the
// user's attention.
void note_page_notification(const AppHandle& app, const std::string& tag);

// On the event-loop thread: the user has the window again; the mark and the count go at once.
void clear_unread(const AppHandle& app);

}  // namespace obrin::shell
