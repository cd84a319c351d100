// The unread mark: the Russian count text, the counting rule, and the mark as the tray and the
// main window get it over fakes.
#include "shell/unread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/tray_menu.h"
#include "support/fake_app.h"
#include "support/fake_tray.h"

namespace obrin::shell {
namespace {

TEST(NewNotificationsText, TakesTheRussianPluralForms) {
  const struct {
    unsigned count;
    const char* text;
  } cases[] = {
      {1, "1 новое уведомление"},       {2, "2 новых уведомления"},       {3, "3 новых уведомления"},
      {4, "4 новых уведомления"},       {5, "5 новых уведомлений"},       {9, "9 новых уведомлений"},
      {10, "10 новых уведомлений"},     {11, "11 новых уведомлений"},     {12, "12 новых уведомлений"},
      {13, "13 новых уведомлений"},     {14, "14 новых уведомлений"},     {15, "15 новых уведомлений"},
      {20, "20 новых уведомлений"},     {21, "21 новое уведомление"},     {22, "22 новых уведомления"},
      {24, "24 новых уведомления"},     {25, "25 новых уведомлений"},     {101, "101 новое уведомление"},
      {111, "111 новых уведомлений"},   {112, "112 новых уведомлений"},   {121, "121 новое уведомление"},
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

// A page that tags every notification anew, for as long as the window stays away: the latest
// tags are remembered, the oldest forgotten, and the memory stays bounded.
TEST(CountNotification, RemembersOnlyTheLatestTags) {
  UnreadCount unread;
  const std::string long_tag(1 << 16, 'x');
  for (std::size_t i = 0; i <= MAX_REMEMBERED_TAGS; ++i) count_notification(unread, long_tag + std::to_string(i));
  EXPECT_EQ(unread.count, MAX_REMEMBERED_TAGS + 1);
  EXPECT_EQ(unread.tags.size(), MAX_REMEMBERED_TAGS);
  EXPECT_FALSE(count_notification(unread, long_tag + std::to_string(MAX_REMEMBERED_TAGS))) << "the latest, replaced";
  EXPECT_FALSE(count_notification(unread, long_tag + "1")) << "still among the latest";
  EXPECT_TRUE(count_notification(unread, long_tag + "0")) << "forgotten: counts as new";
  EXPECT_EQ(unread.tags.size(), MAX_REMEMBERED_TAGS);
}

using test_support::FakeBackend;
using test_support::FakeIcon;

struct UnreadMarkTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app{backend, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"}};
  std::shared_ptr<FakeIcon> icon = std::make_shared<FakeIcon>();
  std::shared_ptr<UnreadMark> mark = std::make_shared<UnreadMark>("OBRIN");
  test_support::FakeWindow& window = *backend->main_window;

  UnreadMarkTest() {
    mark->show_on(icon);
    watch_unread(mark, backend->main_window);
  }
  // The chat page showed a notification, as the main window's hook tells the mark.
  void note_page_notification(const std::string& tag) { mark->note_page_notification(window, tag); }
  // The window's handlers hold the application, which holds the window: let go of them, as the
  // program's end does.
  ~UnreadMarkTest() override { window.forget_handlers(); }
};

TEST_F(UnreadMarkTest, HiddenWindowCountsAndShowingItClearsAtOnce) {
  note_page_notification("a");
  note_page_notification("a");
  note_page_notification("");
  EXPECT_EQ(icon->attention,
            (std::vector<std::string>{"1 OBRIN — 1 новое уведомление", "2 OBRIN — 2 новых уведомления"}));
  EXPECT_TRUE(window.attention().empty()) << "a hidden window asks for nothing";
  EXPECT_EQ(window.unread_counts(), (std::vector<std::string>{"1 1 новое уведомление", "2 2 новых уведомления"}));

  show_main_window(app, *mark);  // shown, and the focus not there yet
  EXPECT_EQ(icon->attention.back(), "0 OBRIN");
  EXPECT_EQ(window.attention(), std::vector<bool>{false});
  EXPECT_EQ(window.unread_counts().back(), "0 ");

  // After the clearing the same tag is new again.
  window.hide();
  note_page_notification("a");
  EXPECT_EQ(icon->attention.back(), "1 OBRIN — 1 новое уведомление");
}

TEST_F(UnreadMarkTest, VisibleWindowCountsUntilFocusedAndAsksForAttention) {
  window.set_visible(true);
  note_page_notification("a");
  EXPECT_EQ(icon->attention, std::vector<std::string>{"1 OBRIN — 1 новое уведомление"});
  EXPECT_EQ(window.attention(), std::vector<bool>{true});
  EXPECT_EQ(window.unread_counts(), std::vector<std::string>{"1 1 новое уведомление"});

  window.set_focus(true);
  EXPECT_EQ(icon->attention.back(), "0 OBRIN");
  EXPECT_EQ(window.attention().back(), false);
  EXPECT_EQ(window.unread_counts().back(), "0 ");

  const auto calls = icon->attention.size();
  note_page_notification("b");  // focused: seen as it comes
  window.set_focus(true);       // nothing to clear: the tray hears nothing
  EXPECT_EQ(icon->attention.size(), calls);
}

TEST_F(UnreadMarkTest, FocusWithoutTheWindowShownClearsNothing) {
  note_page_notification("a");
  window.set_focus(true);  // hidden: a stale focus report
  EXPECT_EQ(icon->attention, std::vector<std::string>{"1 OBRIN — 1 новое уведомление"});
}

}  // namespace
}  // namespace obrin::shell
