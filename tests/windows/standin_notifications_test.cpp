// The chat page's notifications in obrin.exe under Wine, through the stand-in web view runtime:
// the program shows those of the chat's origin as its tray icon's balloon, counts them for the
// unread mark (the icon and its tip), and a click on the balloon brings the window back; other
// origins' stay the runtime's. The notification area's calls are read from the stand-in's record.
#include <gtest/gtest.h>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr UINT TRAY_CALLBACK = WM_APP + 2;  // the icon's window hears the notification area on it

class StandInNotifications : public ProgramSuite<> {
 protected:
  // The notification area took the icon (at the first try, or at one of the program's later ones:
  // Wine's notification area may come after the program).
  static bool icon_shown(const StandInFolder& folder) {
    return wait_until([&] {
      for (const auto& line : folder.records())
        if (line.size() >= 3 && line[0] == "notify-icon" && line[1] == "add" && line.back() == "1") return true;
      return false;
    });
  }

  // The notification area's calls that changed the tip, each as {tip, icon}.
  static std::vector<Record> tips(const StandInFolder& folder) {
    std::vector<Record> found;
    for (const auto& line : folder.records())
      if (line.size() >= 5 && line[0] == "notify-icon" && line[2] != "-") found.push_back({line[2], line[3]});
    return found;
  }
  // The balloons asked for, each as {title, text}.
  static std::vector<Record> balloons(const StandInFolder& folder) {
    std::vector<Record> found;
    for (const auto& line : folder.records())
      if (line.size() >= 9 && line[0] == "notify-icon" && line[4] == "balloon") found.push_back({line[5], line[6]});
    return found;
  }
};

TEST_F(StandInNotifications, TheChatsNotificationIsTheTraysBalloonCountsAndItsClickShowsTheWindow) {
  StandInFolder folder("notifications");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/ --autostart");
  ASSERT_NE(main, nullptr);
  ASSERT_FALSE(IsWindowVisible(main));
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(folder.wait_for({"handler", id, "add_NotificationReceived"}));
  ASSERT_TRUE(icon_shown(folder));

  // 1 handled by the program, 2 left to the runtime.
  EXPECT_EQ(fire(pid, {"notification", id, "https://chat.example", "Анна", "Привет!", "m1"}), 1);
  EXPECT_TRUE(folder.find({"notification-shown", id, "m1"}));
  EXPECT_EQ(balloons(folder), (std::vector<Record>{{"Анна", "Привет!"}}));
  EXPECT_EQ(tips(folder).back(), (Record{"OBRIN — 1 новое уведомление", "marked"}));

  // The same tag again: the page replaced its notification; it shows, and counts once.
  EXPECT_EQ(fire(pid, {"notification", id, "https://chat.example", "Анна", "Ещё одно", "m1"}), 1);
  EXPECT_EQ(balloons(folder).back(), (Record{"Анна", "Ещё одно"}));
  EXPECT_EQ(folder.count({"notification-shown", id, "m1"}), 2u);
  EXPECT_EQ(folder.count({"notification-closed", id, "m1"}), 1u) << "the balloon it replaced";
  EXPECT_EQ(tips(folder).back(), (Record{"OBRIN — 1 новое уведомление", "marked"}));

  // Another origin's notification is the runtime's to show, and does not count.
  EXPECT_EQ(fire(pid, {"notification", id, "https://other.example", "Чужое", "текст", "o1"}), 2);
  EXPECT_FALSE(folder.find({"notification-shown", id, "o1"}));
  EXPECT_EQ(balloons(folder).size(), 2u);

  // A tag of its own counts; the page's texts are cut to the balloon's fields.
  const std::string long_body(400, 'x');
  EXPECT_EQ(fire(pid, {"notification", id, "https://chat.example/", "Борис", long_body, "m2"}), 1);
  EXPECT_EQ(balloons(folder).back(), (Record{"Борис", std::string(254, 'x') + "…"}));
  EXPECT_EQ(tips(folder).back(), (Record{"OBRIN — 2 новых уведомления", "marked"}));

  // A click on the balloon: the page hears of it, and the window is shown with the mark gone.
  PostMessageW(tray_window_of(pid), TRAY_CALLBACK, 1, NIN_BALLOONUSERCLICK);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(main) != FALSE; }));
  EXPECT_TRUE(folder.wait_for({"notification-clicked", id, "m2"}));
  EXPECT_FALSE(folder.find({"notification-clicked", id, "m1"}));
  EXPECT_TRUE(wait_until([&] { return tips(folder).back() == Record{"OBRIN", "program"}; }));

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// A flood of the chat's notifications: three balloons, then one that tells the rest when the
// time window ends; all count for the unread mark, and a click on the fold shows the window.
TEST_F(StandInNotifications, AFloodIsThreeBalloonsAndOneFoldThatShowsTheWindow) {
  StandInFolder folder("notification-flood");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/ --autostart");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(folder.wait_for({"handler", id, "add_NotificationReceived"}));
  ASSERT_TRUE(icon_shown(folder));

  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(fire(pid, {"notification", id, "https://chat.example", "Анна", "Сообщение " + n, "m" + n}), 1) << i;
  }
  EXPECT_EQ(folder.count({"notification-shown", id, "m30"}), 1u) << "the page is told it was shown";
  const std::vector<Record> fold = {
      {"Анна", "Сообщение 1"}, {"Анна", "Сообщение 2"}, {"Анна", "Сообщение 3"}, {"", "Ещё 27 уведомлений"}};
  EXPECT_TRUE(wait_until([&] { return balloons(folder) == fold; }, 30s)) << balloons(folder).size();
  EXPECT_EQ(tips(folder).back(), (Record{"OBRIN — 30 новых уведомлений", "marked"}));

  ASSERT_FALSE(IsWindowVisible(main));
  PostMessageW(tray_window_of(pid), TRAY_CALLBACK, 1, NIN_BALLOONUSERCLICK);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(main) != FALSE; }));
  EXPECT_FALSE(folder.find({"notification-clicked", id, "m3"})) << "the fold is none of the page's";
  EXPECT_EQ(balloons(folder), fold);

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// The page closes its notification: the balloon goes, and nothing is clicked any more.
TEST_F(StandInNotifications, ANotificationThePageClosesTakesItsBalloonAway) {
  StandInFolder folder("notification-closed");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/ --autostart");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(icon_shown(folder));
  ASSERT_EQ(fire(pid, {"notification", id, "https://chat.example", "Анна", "Привет!", "m1"}), 1);
  ASSERT_EQ(fire(pid, {"notification-close", id, "m1"}), 1);
  EXPECT_EQ(balloons(folder).back(), (Record{"", ""})) << "an empty balloon takes the shown one away";
  PostMessageW(tray_window_of(pid), TRAY_CALLBACK, 1, NIN_BALLOONUSERCLICK);
  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
  EXPECT_FALSE(folder.find({"notification-clicked", id, "m1"}));
}

// A runtime too old for the notification event: the program starts as usual and the runtime
// shows the chat's notifications itself.
TEST_F(StandInNotifications, ARuntimeWithoutTheNotificationEventShowsThemItself) {
  StandInFolder folder("notifications-old-runtime");
  auto program = folder.start(L"--server=https://chat.example/ --autostart", "ICoreWebView2_24");
  HWND main = nullptr;
  ASSERT_TRUE(wait_until([&] { return (main = main_window_of(program->pid())) != nullptr; }, 60s));
  ASSERT_TRUE(wait_until([&] { return tray_window_of(program->pid()) != nullptr; }));
  const std::string id = id_of(main);
  ASSERT_TRUE(icon_shown(folder)) << "a balloon could be shown";
  EXPECT_EQ(fire(program->pid(), {"notification", id, "https://chat.example", "Анна", "Привет!", "m1"}), 2);
  EXPECT_FALSE(folder.find({"handler", id, "add_NotificationReceived"}));
  EXPECT_TRUE(balloons(folder).empty());
  choose(tray_window_of(program->pid()), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace obrin::windows
