// The unread mark: the Russian count text, the counting rule, and the mark as the tray and the
// main window get it over fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/tray_menu.h"
#include "shell/unread.h"

namespace obrin::shell {
namespace {

TEST(NewNotificationsText, TakesTheRussianPluralForms) {
  const struct {
    unsigned count;
    const char* text;
  } cases[] = {
      {1, "1 новое уведомление"},      {2, "2 новых уведомления"},     {3, "3 новых уведомления"},
      {4, "4 новых уведомления"},      {5, "5 новых уведомлений"},     {9, "9 новых уведомлений"},
      {10, "10 новых уведомлений"},    {11, "11 новых уведомлений"},   {12, "12 новых уведомлений"},
      {13, "13 новых уведомлений"},    {14, "14 новых уведомлений"},   {15, "15 новых уведомлений"},
      {20, "20 новых уведомлений"},    {21, "21 новое уведомление"},   {22, "22 новых уведомления"},
      {24, "24 новых уведомления"},    {25, "25 новых уведомлений"},   {101, "101 новое уведомление"},
      {111, "111 новых уведомлений"},  {112, "112 новых уведомлений"}, {121, "121 новое уведомление"},
      {1004, "1004 новых уведомления"}, {1011, "1011 новых уведомлений"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_notifications_text(c.count), c.text) << c.count;
}

TEST(UnreadTooltip, IsTheNameAloneWithoutACount) {
  EXPECT_EQ(unread_tooltip("OBRIN", 0), "OBRIN");
  EXPECT_EQ(unread_tooltip("OBRIN", 3), "OBRIN — 3 новых уведомления");
  EXPECT_EQ(unread_tooltip("OBRIN", 21), "OBRIN — 21 новое уведомление");
}

TEST(NotificationCounts, OnlyWhileTheWindowIsHiddenOrNotFocused) {
  EXPECT_TRUE(notification_counts(false, false));
  EXPECT_TRUE(notification_counts(false, true));  // a hidden window keeps no focus worth the name
  EXPECT_TRUE(notification_counts(true, false));
  EXPECT_FALSE(notification_counts(true, true));
}

TEST(CountNotification, ATagCountsOnceAndUntaggedOnesEachTime) {
  const struct {
    std::vector<std::string> tags;
    unsigned count;
  } cases[] = {
      {{}, 0},
      {{""}, 1},
      {{"", ""}, 2},
      {{"a"}, 1},
      {{"a", "a"}, 1},  // replaced by tag
      {{"a", "b", "a", "b", "a"}, 2},
      {{"a", "", "a", ""}, 3},
  };
  for (const auto& c : cases) {
    UnreadCount unread;
    unsigned changes = 0;
    for (const auto& tag : c.tags) changes += count_notification(unread, tag);
    EXPECT_EQ(unread.count, c.count) << ::testing::PrintToString(c.tags);
    EXPECT_EQ(changes, c.count) << "a change is told only when the count moves";
  }
}

class FakeIcon final : public TrayIcon {
 public:
  bool shown_by_desktop() const override { return true; }
  void remove() override {}
  void set_attention(unsigned count, const std::string& tooltip) override {
    calls.push_back(std::to_string(count) + " " + tooltip);
  }
  std::vector<std::string> calls;
};

// A main window whose visibility and focus the test sets; it tells its focus changes.
class FocusWindow final : public NativeWindow {
 public:
  const std::string& label() const override { return label_; }
  void evaluate_script(std::string) override {}
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void unminimise() override {}
  void focus() override {}  // the desktop gives the focus later, if at all
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  void request_attention(bool on) override { attention.push_back(on); }
  void show_unread_count(unsigned count, const std::string& description) override {
    counts.push_back(std::to_string(count) + " " + description);
  }
  void navigate(const std::string&) override {}
  Result<std::string> current_url() const override { return fail("none"); }
  void close() override {}
  WindowGeometry geometry() const override { return {}; }
  void set_decorated(bool) override {}
  void move_to(int, int) override {}
  void resize_to(unsigned, unsigned) override {}
  void maximize() override {}
  void set_fullscreen(bool) override {}
  void add_event_handler(std::function<void(WindowEvent&)> handler) override { handlers.push_back(std::move(handler)); }

  void set_focus(bool now) {
    focused = now;
    WindowEvent event{WindowEventKind::focus_changed, {}};
    for (auto& handler : handlers) handler(event);
  }

  bool visible = false, focused = false;
  std::vector<bool> attention;
  std::vector<std::string> counts;  // the task-list button's count, as the tray's
  std::vector<std::function<void(WindowEvent&)>> handlers;

 private:
  std::string label_ = MAIN_WINDOW_LABEL;
};

class FakeBackend final : public AppBackend {
 public:
  std::shared_ptr<Window> find_window(std::string_view label) override {
    return label == MAIN_WINDOW_LABEL ? main : nullptr;
  }
  void post_to_event_loop(std::function<void()> work) override { work(); }
  bool on_event_loop_thread() const override { return true; }
  void request_exit(int) override {}
  Result<std::filesystem::path> config_dir() const override { return fail("none"); }
  std::shared_ptr<FocusWindow> main = std::make_shared<FocusWindow>();
};

struct UnreadMarkTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app{backend, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"}};
  std::shared_ptr<FakeIcon> icon = std::make_shared<FakeIcon>();
  FocusWindow& window = *backend->main;

  UnreadMarkTest() {
    auto tray = std::make_shared<Tray>();
    tray->icon = icon;
    app.manage(tray);
    watch_unread(app, backend->main);
  }
  // The window's handlers hold the application, which holds the window: let go of them, as the
  // program's end does.
  ~UnreadMarkTest() override { window.handlers.clear(); }
};

TEST_F(UnreadMarkTest, HiddenWindowCountsAndShowingItClearsAtOnce) {
  note_page_notification(app, "a");
  note_page_notification(app, "a");
  note_page_notification(app, "");
  EXPECT_EQ(icon->calls, (std::vector<std::string>{"1 OBRIN — 1 новое уведомление", "2 OBRIN — 2 новых уведомления"}));
  EXPECT_TRUE(window.attention.empty()) << "a hidden window asks for nothing";
  EXPECT_EQ(window.counts, (std::vector<std::string>{"1 1 новое уведомление", "2 2 новых уведомления"}));

  show_main_window(app);  // shown, and the focus not there yet
  EXPECT_EQ(icon->calls.back(), "0 OBRIN");
  EXPECT_EQ(window.attention, std::vector<bool>{false});
  EXPECT_EQ(window.counts.back(), "0 ");

  // After the clearing the same tag is new again.
  window.hide();
  note_page_notification(app, "a");
  EXPECT_EQ(icon->calls.back(), "1 OBRIN — 1 новое уведомление");
}

TEST_F(UnreadMarkTest, VisibleWindowCountsUntilFocusedAndAsksForAttention) {
  window.visible = true;
  note_page_notification(app, "a");
  EXPECT_EQ(icon->calls, std::vector<std::string>{"1 OBRIN — 1 новое уведомление"});
  EXPECT_EQ(window.attention, std::vector<bool>{true});
  EXPECT_EQ(window.counts, std::vector<std::string>{"1 1 новое уведомление"});

  window.set_focus(true);
  EXPECT_EQ(icon->calls.back(), "0 OBRIN");
  EXPECT_EQ(window.attention.back(), false);
  EXPECT_EQ(window.counts.back(), "0 ");

  const auto calls = icon->calls.size();
  note_page_notification(app, "b");  // focused: seen as it comes
  window.set_focus(true);            // nothing to clear: the tray hears nothing
  EXPECT_EQ(icon->calls.size(), calls);
}

TEST_F(UnreadMarkTest, FocusWithoutTheWindowShownClearsNothing) {
  note_page_notification(app, "a");
  window.set_focus(true);  // hidden: a stale focus report
  EXPECT_EQ(icon->calls, std::vector<std::string>{"1 OBRIN — 1 новое уведомление"});
}

}  // namespace
}  // namespace obrin::shell
