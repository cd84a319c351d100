// What only the notification-area icon does: the mouse messages the notification area sends
// become icon events, a refused icon is given again, and the icon's size. The menu's rows and
// choices are tests/contract/tray_test.cpp.
#include "platform/windows/tray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace obrin::windows {
namespace {

TEST(Win32Tray, IconEvents) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (MenuItemSpec spec :
       {MenuItemSpec{"show", MenuItemKind::plain, "Показать окно"}, MenuItemSpec{"", MenuItemKind::separator, ""},
        MenuItemSpec{"autostart", MenuItemKind::tick, "Запускать вместе с Windows", true, false},
        MenuItemSpec{"off", MenuItemKind::plain, "Недоступно", false},
        MenuItemSpec{"quit", MenuItemKind::plain, "Выход"}}) {
    auto item = make_tray_menu_item(spec);
    ASSERT_TRUE(item);
    items.push_back(*item);
  }
  EXPECT_FALSE(items[0]->ticked());  // a plain item has no tick

  std::vector<TrayIconEvent> icon_events;
  TraySpec spec;
  spec.id = "main";
  spec.tooltip = "OBRIN";
  spec.menu = items;
  spec.on_icon_event = [&](const TrayIconEvent& event) { icon_events.push_back(event); };
  auto icon = make_tray_icon(spec);
  ASSERT_TRUE(icon) << icon.error();
  HWND window = tray_window(**icon);
  ASSERT_NE(window, nullptr);

  struct MouseCase {
    UINT message;
    TrayMouseEventKind kind;
    TrayMouseButton button;
    TrayButtonState state;
  };
  const MouseCase mouse[] = {
      {WM_LBUTTONDOWN, TrayMouseEventKind::click, TrayMouseButton::left, TrayButtonState::down},
      {WM_LBUTTONUP, TrayMouseEventKind::click, TrayMouseButton::left, TrayButtonState::up},
      {WM_RBUTTONDOWN, TrayMouseEventKind::click, TrayMouseButton::right, TrayButtonState::down},
      {WM_MBUTTONUP, TrayMouseEventKind::click, TrayMouseButton::middle, TrayButtonState::up},
      {WM_LBUTTONDBLCLK, TrayMouseEventKind::double_click, TrayMouseButton::left, TrayButtonState::up},
  };
  for (const auto& c : mouse) {
    icon_events.clear();
    SendMessageW(window, TRAY_CALLBACK_MESSAGE, 1, c.message);
    ASSERT_EQ(icon_events.size(), 1u) << c.message;
    EXPECT_EQ(icon_events[0].kind, c.kind) << c.message;
    EXPECT_EQ(icon_events[0].button, c.button) << c.message;
    EXPECT_EQ(icon_events[0].state, c.state) << c.message;
  }

  (*icon)->remove();
  EXPECT_FALSE((*icon)->shown_by_desktop());
}

// A notification area that is not ready at sign-in: it refuses the first adds.
int adds_refused = 0, adds_asked = 0;
BOOL busy_notification_area(DWORD message, PNOTIFYICONDATAW) {
  if (message != NIM_ADD) return TRUE;
  ++adds_asked;
  return adds_asked > adds_refused;
}

// The width of the icon the notification area was last given.
int given_icon_width = 0;
BOOL measuring_notification_area(DWORD message, PNOTIFYICONDATAW data) {
  if ((message == NIM_ADD || message == NIM_MODIFY) && (data->uFlags & NIF_ICON) && data->hIcon) {
    ICONINFO info{};
    if (GetIconInfo(data->hIcon, &info)) {
      BITMAP bitmap{};
      GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
      given_icon_width = bitmap.bmWidth;
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
  }
  return TRUE;
}

// Runs this thread's messages (the icon's timer) until the condition holds or the limit passes.
bool pump_until(const std::function<bool()>& condition, DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return condition();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// An icon the notification area refuses is given again until it takes it; meanwhile it counts
// as shown, so that closing the main window keeps hiding it instead of quitting.
TEST(Win32Tray, ARefusedIconIsGivenAgainAndCountsAsShownMeanwhile) {
  adds_refused = 2;
  adds_asked = 0;
  auto quit = make_tray_menu_item({"quit", MenuItemKind::plain, "Выход"});
  ASSERT_TRUE(quit);
  TraySpec spec;
  spec.id = "obrin";
  spec.tooltip = "OBRIN";
  spec.menu = {*quit};
  auto icon = make_tray_icon(spec, busy_notification_area);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(adds_asked, 1);
  EXPECT_TRUE((*icon)->shown_by_desktop()) << "close keeps hiding while the icon is given again";
  EXPECT_TRUE(pump_until([] { return adds_asked == 3; }, 30 * ADD_RETRY_INTERVAL_MS));
  EXPECT_TRUE((*icon)->shown_by_desktop());
  pump_until([] { return false; }, 2 * ADD_RETRY_INTERVAL_MS + 200);
  EXPECT_EQ(adds_asked, 3) << "once taken, the icon is not given again";
  (*icon)->remove();
  EXPECT_FALSE((*icon)->shown_by_desktop());
}

// The notification area shows small icons: the program's icon is given at that size, marked or not,
// never the large image shrunk by the taskbar (blurry at 125–150 %).
TEST(Win32Tray, TheIconIsGivenAtTheSmallIconSize) {
  TraySpec spec;
  spec.id = "obrin";
  spec.tooltip = "OBRIN";
  auto icon = make_tray_icon(spec, measuring_notification_area);
  ASSERT_TRUE(icon) << icon.error();
  const int small = GetSystemMetrics(SM_CXSMICON);
  ASSERT_NE(small, GetSystemMetrics(SM_CXICON)) << "the two sizes must differ for this test to tell them apart";
  EXPECT_EQ(given_icon_width, small);
  (*icon)->set_attention(2, "OBRIN — 2 новых уведомления");
  EXPECT_EQ(given_icon_width, small);
  (*icon)->remove();
}

// The page's texts in a balloon's fields: whole characters, never past the field, and nothing in
// them that changes how the rest reads.
TEST(Win32Tray, APagesTextIsFittedToTheBalloonsField) {
  const struct {
    std::string text;
    std::size_t capacity;
    std::wstring fitted;
  } cases[] = {
      {"Привет!", 64, L"Привет!"},
      {"две\nстроки", 64, L"две\nстроки"},
      {"tab\there\r\x1b[31m", 64, L"tab here  [31m"},
      {"\u202eevil\u202c \u2066x\u2069 \u200f", 64, L" evil   x   "},
      {std::string(63, 'a'), 64, std::wstring(63, L'a')},
      {std::string(64, 'a'), 64, std::wstring(62, L'a') + L"\u2026"},
      {std::string(62, 'a') + "\U0001F600", 64, std::wstring(62, L'a') + L"\u2026"},  // not half an emoji
      {std::string(61, 'a') + "\U0001F600", 64, std::wstring(61, L'a') + L"\U0001F600"},
      {"", 64, L""},
  };
  for (const auto& c : cases) {
    const std::wstring fitted = balloon_text(c.text, c.capacity);
    EXPECT_EQ(fitted, c.fitted) << c.text;
    EXPECT_LT(fitted.size(), c.capacity) << c.text;
  }
}

// What the notification area was asked for a balloon: its title and text.
std::vector<std::pair<std::wstring, std::wstring>> balloons_asked;
bool balloons_refused = false;
BOOL balloon_notification_area(DWORD message, PNOTIFYICONDATAW data) {
  if (message == NIM_MODIFY && (data->uFlags & NIF_INFO)) {
    if (balloons_refused) return FALSE;
    balloons_asked.emplace_back(data->szInfoTitle, data->szInfo);
  }
  return TRUE;
}

// A notification shown as the icon's balloon: one at a time, the newer in the place of the older
// (which counts as closed); a click or its end tells the one shown; the page may take it away.
TEST(Win32Tray, ABalloonIsClickedClosedReplacedOrWithdrawn) {
  balloons_asked.clear();
  balloons_refused = false;
  TraySpec spec;
  spec.id = "obrin";
  spec.tooltip = "OBRIN";
  auto icon = make_tray_icon(spec, balloon_notification_area);
  ASSERT_TRUE(icon) << icon.error();
  HWND window = tray_window(**icon);
  std::vector<std::string> heard;
  auto balloon = [&](const std::string& name, const std::string& title, const std::string& body) {
    Balloon made{title, body, [&heard, name] { heard.push_back(name + " clicked"); },
                 [&heard, name] { heard.push_back(name + " closed"); }};
    return show_balloon(**icon, std::move(made));
  };
  auto notification_area_says = [&](UINT event) { SendMessageW(window, TRAY_CALLBACK_MESSAGE, 1, event); };

  const unsigned first = balloon("a", "Анна", "Привет!");
  EXPECT_NE(first, 0u);
  const unsigned second = balloon("b", "Борис", "");  // no body: the title is the text
  EXPECT_NE(second, first);
  EXPECT_EQ(heard, std::vector<std::string>{"a closed"});
  notification_area_says(NIN_BALLOONUSERCLICK);
  EXPECT_EQ(heard.back(), "b clicked");
  notification_area_says(NIN_BALLOONUSERCLICK);  // nothing shown any more
  EXPECT_EQ(heard.size(), 2u);

  balloon("c", "", "");
  notification_area_says(NIN_BALLOONTIMEOUT);
  EXPECT_EQ(heard.back(), "c closed");

  const unsigned fourth = balloon("d", "Вера", "Ответ");
  withdraw_balloon(**icon, first);  // not shown any more: nothing happens
  withdraw_balloon(**icon, fourth);
  notification_area_says(NIN_BALLOONUSERCLICK);
  EXPECT_EQ(heard.size(), 3u) << "a withdrawn balloon is neither clicked nor closed";
  const std::vector<std::pair<std::wstring, std::wstring>> asked = {
      {L"Анна", L"Привет!"}, {L"", L"Борис"}, {L"", L" "}, {L"Вера", L"Ответ"}, {L"", L""}};
  EXPECT_EQ(balloons_asked, asked);

  balloons_refused = true;  // a notification area that shows no balloon: the caller shows it
  EXPECT_EQ(balloon("e", "Галя", "Текст"), 0u);
  (*icon)->remove();
  EXPECT_EQ(balloon("f", "Галя", "Текст"), 0u) << "no icon, no balloon";
}

}  // namespace
}  // namespace obrin::windows
