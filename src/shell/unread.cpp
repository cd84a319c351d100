#include "shell/unread.h"

#include <algorithm>
#include <functional>

#include "shell/main_window.h"
#include "shell/tray_menu.h"

namespace obrin::shell {
namespace {

// Tells the tray (and through it the dock) and the window's task-list button the count, or that
// there is none.
void show_count(const AppHandle& app, unsigned count) {
  auto tray = app.try_state<Tray>();
  if (tray && tray->icon) tray->icon->set_attention(count, unread_tooltip(app.product_name(), count));
  if (auto window = app.window(MAIN_WINDOW_LABEL))
    window->show_unread_count(count, count ? new_notifications_text(count) : std::string());
}

}  // namespace

std::string new_notifications_text(unsigned count) {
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
    const std::size_t key = std::hash<std::string>{}(tag);
    if (std::find(unread.tags.begin(), unread.tags.end(), key) != unread.tags.end()) return false;
    unread.tags.push_back(key);
    if (unread.tags.size() > MAX_REMEMBERED_TAGS) unread.tags.pop_front();
  }
  ++unread.count;
  return true;
}

void watch_unread(const AppHandle& app, const std::shared_ptr<NativeWindow>& main_window) {
  app.manage(std::make_shared<UnreadMark>());
  std::weak_ptr<NativeWindow> weak = main_window;
  main_window->add_event_handler([app, weak](WindowEvent& event) {
    if (event.kind != WindowEventKind::focus_changed) return;
    auto self = weak.lock();
    if (self && self->is_visible() && self->is_focused()) clear_unread(app);
  });
}

void note_page_notification(const AppHandle& app, const std::string& tag) {
  auto mark = app.try_state<UnreadMark>();
  auto window = app.window(MAIN_WINDOW_LABEL);
  if (!mark || !window) return;
  const bool visible = window->is_visible(), focused = window->is_focused();
  if (!notification_counts(visible, focused) || !count_notification(mark->unread, tag)) return;
  show_count(app, mark->unread.count);
  if (visible) window->request_attention(true);
}

void clear_unread(const AppHandle& app) {
  auto mark = app.try_state<UnreadMark>();
  if (!mark) return;
  const bool had = mark->unread.count > 0;
  mark->unread = {};
  if (auto window = app.window(MAIN_WINDOW_LABEL)) window->request_attention(false);
  if (had) show_count(app, 0);
}

}  // namespace obrin::shell
