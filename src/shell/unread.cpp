/*
 * Keeps the count of notifications the user has not seen and shows it on the tray icon and the
 * window. note_page_notification filters by the window's state, then by tag, and passes a changed
 * count to show_count. watch_unread calls clear when the user is back, which forgets the count and
 * the tags together.
 */
#include "shell/unread.h"

#include <algorithm>
#include <functional>

namespace obrin::shell {

std::string new_notifications_text(unsigned count) {
  // Both remainders are needed: 22 ends in 2 and takes the form for 2 to 4, but 112 also ends in 2
  // and its last two digits, 12, move it to the last form.
  const unsigned last = count % 10, last_two = count % 100;
  const char* words = "новых уведомлений";
  if (last == 1 && last_two != 11)
    words = "новое уведомление";
  else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14))
    words = "новых уведомления";
  return std::to_string(count) + " " + words;
}

std::string unread_tooltip(const std::string& product_name, unsigned count) {
  if (count == 0) return product_name;
  return product_name + " — " + new_notifications_text(count);
}

bool notification_counts(bool window_visible, bool window_focused) { return !window_visible || !window_focused; }

bool count_notification(UnreadCount& unread, const std::string& tag) {
  if (!tag.empty()) {
    // Tags are compared by hash alone, so two tags with equal hashes count as one.
    const std::size_t key = std::hash<std::string>{}(tag);
    if (std::find(unread.tags.begin(), unread.tags.end(), key) != unread.tags.end()) return false;
    unread.tags.push_back(key);
    if (unread.tags.size() > MAX_REMEMBERED_TAGS) unread.tags.pop_front();
  }
  ++unread.count;
  return true;
}

void UnreadMark::show_count(Window& main_window, unsigned count) {
  if (icon_) icon_->set_attention(count, unread_tooltip(product_name_, count));
  main_window.show_unread_count(count, count ? new_notifications_text(count) : std::string());
}

void UnreadMark::note_page_notification(Window& main_window, const std::string& tag) {
  const bool visible = main_window.is_visible(), focused = main_window.is_focused();
  // The window's state is tested first: a notification that came to a focused window leaves no tag
  // behind, so the same tag can still count later.
  if (!notification_counts(visible, focused) || !count_notification(unread_, tag)) return;
  show_count(main_window, unread_.count);
  if (visible) main_window.request_attention(true);
}

void UnreadMark::clear(Window& main_window) {
  // Read before the reset below, so that the icon and the window are updated only if they had a
  // count to lose.
  const bool had = unread_.count > 0;
  unread_ = {};
  main_window.request_attention(false);
  if (had) show_count(main_window, 0);
}

void watch_unread(const std::shared_ptr<UnreadMark>& mark, const std::shared_ptr<NativeWindow>& main_window) {
  // The window keeps this handler, so a shared pointer in it would make the window hold itself
  // alive.
  std::weak_ptr<NativeWindow> weak = main_window;
  main_window->add_event_handler([mark, weak](WindowEvent& event) {
    if (event.kind != WindowEventKind::focus_changed) return;
    auto self = weak.lock();
    if (self && self->is_visible() && self->is_focused()) mark->clear(*self);
  });
}

}  // namespace obrin::shell
