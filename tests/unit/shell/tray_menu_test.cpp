// The tray's menu and icon handlers over fake items, a fake autostart entry and a recording window.
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/autostart.h"
#include "shell/main_window.h"
#include "support/fake_app.h"
#include "support/fake_tray.h"
#include "support/isolated_home.h"
#include "support/wait_until.h"

namespace obrin::shell {
namespace {

using test_support::FakeTrayFactory;

// An autostart entry whose state and failures the test sets.
class FakeAutostart final : public AutostartEntry {
 public:
  // The call is noted before the refusal is checked, so a refused switch still appears in calls
  // while on keeps its old value. disable() follows the same order.
  AutostartResult<void> enable() override {
    calls.push_back("enable");
    if (refuse_switch) return std::unexpected(AutostartFailure{AutostartFailureKind::access_denied, "refused"});
    on = true;
    return {};
  }
  AutostartResult<void> disable() override {
    calls.push_back("disable");
    if (refuse_switch) return std::unexpected(AutostartFailure{AutostartFailureKind::access_denied, "refused"});
    on = false;
    return {};
  }
  // A failing query hides the value of on, and queries are not noted in calls, so a test that
  // compares calls sees the switches alone.
  AutostartResult<bool> is_enabled() const override {
    if (query_fails) return std::unexpected(AutostartFailure{AutostartFailureKind::other, "unreadable"});
    return on;
  }
  bool on = false, refuse_switch = false, query_fails = false;
  std::vector<std::string> calls;
};

// The main window, never visible: showing it is only recorded.
std::shared_ptr<test_support::FakeWindow> main_window() {
  auto window = std::make_shared<test_support::FakeWindow>(MAIN_WINDOW_LABEL);
  window->fixed_visibility = false;
  return window;
}

using test_support::FakeBackend;

// Holds one application at a time: reset() makes its parts, build() puts a tray on it and choose()
// plays the user. The tests with a table of cases call reset() at the top of each round, so
// nothing set on the fakes in one case reaches the next.
struct TrayTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend;
  // A placeholder: reset(), run by the constructor, assigns the handle that the test bodies use.
  AppHandle app_handle{std::make_shared<FakeBackend>(), AppIdentity{}};
  std::shared_ptr<FakeAutostart> autostart;
  std::shared_ptr<UnreadMark> unread;
  std::shared_ptr<Tray> tray;
  FakeTrayFactory factory;
  // A reference to app_handle and not a copy, so after reset() has assigned a new handle, app
  // names the new application.
  const AppHandle& app = app_handle;

  TrayTest() { reset(); }

  // A new application, as at a new start of the program.
  void reset() {
    backend = std::make_shared<FakeBackend>();
    backend->main_window = main_window();
    backend->config = test::isolated_home() / ".config" / "chat.obrin.client";
    // The handle has to be replaced before init_game_state() and manage() run below, because app
    // refers to it. Run earlier, they would fill the application that is about to be dropped.
    app_handle = AppHandle(backend, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"});
    autostart = std::make_shared<FakeAutostart>();
    factory = FakeTrayFactory();
    unread = std::make_shared<UnreadMark>("OBRIN");
    game::init_game_state(app);
    app.manage(std::make_shared<SplashUrl>(SplashUrl{"obrin://localhost/index.html"}));
  }
  // The tray as start-up builds it, kept as start-up keeps it.
  Result<void> build(TrayFactory& with, TrayUpdateHooks update = {}) {
    // The tray is kept only on success. After a failure the member holds what it held before,
    // which is null in a test that has built nothing yet.
    auto built = build_tray(app, with, {*autostart, unread, std::move(update)});
    if (!built) return fail(built.error());
    tray = *built;
    return {};
  }
  // The user chooses an item: the platform flips a tick, then the handler hears of it.
  void choose(const std::string& id) {
    // The flip comes first, so the handler reads the state the user asked for: an entry that is
    // off shows no tick, the flip ticks it, and the handler enables. An id without an item skips
    // the flip but still reaches the handler. The tray must have been built with the fixture's own
    // factory, since its handlers are the ones called.
    if (auto item = factory.item(id); item && item->kind() == MenuItemKind::tick) item->flip();
    factory.tray->on_menu_event(id);
  }
};

TEST_F(TrayTest, BuildsTheMenuInOrderWithTicksFromTheirStates) {
  struct Case {
    bool autostart_on, query_fails, game_on;
    bool autostart_tick, game_tick;
  };
  // In the third case the entry is on but cannot be queried, so its tick is expected off, while
  // the game tick still follows its own state.
  for (const Case c : {Case{true, false, true, true, true}, Case{false, false, false, false, false},
                       Case{true, true, true, false, true}}) {
    reset();
    FakeTrayFactory fresh;
    // The states are set between reset() and build(): reset() would replace them, and the ticks
    // are expected to show what holds at the time of the build.
    autostart->on = c.autostart_on;
    autostart->query_fails = c.query_fails;
    app.state<game::GameState>().enabled = c.game_on;
    ASSERT_TRUE(build(fresh));
    ASSERT_TRUE(fresh.tray);
    EXPECT_EQ(fresh.tray->id, "obrin");
    EXPECT_EQ(fresh.tray->tooltip, "OBRIN");
    EXPECT_FALSE(fresh.tray->menu_on_left_click);
    EXPECT_TRUE(fresh.tray->menu_on_right_click);
    std::vector<std::tuple<std::string, MenuItemKind, std::string>> menu;
    for (auto& item : fresh.tray->menu) menu.emplace_back(item->id(), item->kind(), item->text());
    const std::vector<std::tuple<std::string, MenuItemKind, std::string>> expected = {
        {"show", MenuItemKind::plain, "Открыть OBRIN"},
        {"reload", MenuItemKind::plain, "Перезагрузить"},
        {"", MenuItemKind::separator, ""},
        {"autostart", MenuItemKind::tick, std::string(autostart_menu_text())},
        {"game", MenuItemKind::tick, "Показывать, во что я играю"},
        {"update", MenuItemKind::plain, "Проверить обновления"},
        {"", MenuItemKind::separator, ""},
        {"quit", MenuItemKind::plain, "Выход"},
    };
    EXPECT_EQ(menu, expected);
    for (auto& item : fresh.tray->menu) EXPECT_TRUE(item->enabled());
    EXPECT_EQ(*fresh.item("autostart")->ticked(), c.autostart_tick);
    EXPECT_EQ(*fresh.item("game")->ticked(), c.game_tick);
    // Made in the order 1, 2, 4, 5, 6, 8, then the separators.
    std::vector<std::string> made;
    // The order of making differs from the order in the menu: the separators stand third and
    // seventh there but are made last.
    for (auto& item : fresh.created) made.push_back(item->id());
    EXPECT_EQ(made, (std::vector<std::string>{"show", "reload", "autostart", "game", "update", "quit", "", ""}));
  }
}

TEST_F(TrayTest, AFailureToMakeAnItemOrTheIconFailsTheBuild) {
  // The names fail at different depths: "show" is the first item made, "game" the fourth and
  // "quit" the sixth. In each case no icon may have been asked for, so the factory's tray stays
  // empty.
  for (const char* failing : {"show", "game", "quit", ""}) {
    FakeTrayFactory fresh;
    fresh.fail_item = failing;
    auto built = build(fresh);
    ASSERT_FALSE(built) << failing;
    EXPECT_FALSE(fresh.tray);
  }
  FakeTrayFactory no_icon;
  no_icon.fail_icon = true;
  auto built = build(no_icon);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no notification area");
  EXPECT_FALSE(tray);
}

TEST_F(TrayTest, TheAutostartTickAlwaysShowsTheEntryAfterASwitch) {
  struct Case {
    bool on_before, refuse, query_fails, unreadable_tick;
    std::string call;
    bool tick_after;
  };
  // Read a row as the start, the failures, the one call expected and the final tick. In the third,
  // the entry is off, the flip ticks the item, enable() is refused and on stays false, so the tick
  // must return to off. In the fifth, enable() succeeds, but the query after it fails and the tick
  // ends off all the same.
  const Case cases[] = {
      {false, false, false, false, "enable", true},   // ticked on: enabled
      {true, false, false, false, "disable", false},  // ticked off: disabled
      {false, true, false, false, "enable", false},   // refused: the tick goes back
      {true, true, false, false, "disable", true},    // refused: the entry stays, and so does the tick
      {false, false, true, false, "enable", false},   // the query fails afterwards: off
      {true, false, false, true, "disable", false},   // an unreadable tick disables
  };
  for (const auto& c : cases) {
    reset();
    autostart->on = c.on_before;
    ASSERT_TRUE(build(factory));
    // The failures are switched on only after the build, so the first tick still comes from a
    // query that works and matches on_before.
    autostart->refuse_switch = c.refuse;
    autostart->query_fails = c.query_fails;
    factory.item("autostart")->tick_unreadable = c.unreadable_tick;
    choose("autostart");
    EXPECT_EQ(autostart->calls, std::vector<std::string>{c.call});
    // The tick has to be readable again before the check below, which dereferences the result.
    factory.item("autostart")->tick_unreadable = false;
    EXPECT_EQ(*factory.item("autostart")->ticked(), c.tick_after) << c.call << " refuse=" << c.refuse;
  }
}

TEST_F(TrayTest, TheGameTickSwitchesReportingAndItsMarker) {
  ASSERT_TRUE(build(factory));
  // The marker stands for reporting being off: it appears with the first choice and goes with the
  // second.
  const auto marker = *backend->config_dir() / "game-activity-off";
  choose("game");
  EXPECT_FALSE(app.state<game::GameState>().enabled);
  EXPECT_TRUE(std::filesystem::exists(marker));
  choose("game");
  EXPECT_TRUE(app.state<game::GameState>().enabled);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // An unreadable tick counts as on.
  app.state<game::GameState>().enabled = false;
  // The tick is on after the second choice, so the flip in choose() turns it off. A handler that
  // could read it would leave reporting off; only the rule for an unreadable tick gives true here.
  factory.item("game")->tick_unreadable = true;
  choose("game");
  EXPECT_TRUE(app.state<game::GameState>().enabled);
}

TEST_F(TrayTest, ShowReloadUpdateAndUnknownItems) {
  std::vector<std::string> update_checks;
  TrayUpdateHooks update;
  update.start_manual_check = [&] { update_checks.push_back("check"); };
  ASSERT_TRUE(build(factory, update));

  choose("show");
  EXPECT_EQ(backend->main_window->calls(), (std::vector<std::string>{"unminimise", "show", "focus"}));
  backend->main_window->clear_calls();
  // The address is the SplashUrl that reset() gave the application. It is loaded before the window
  // is brought forward in the same three steps as for "show".
  choose("reload");
  EXPECT_EQ(backend->main_window->calls(),
            (std::vector<std::string>{"navigate obrin://localhost/index.html", "unminimise", "show", "focus"}));
  backend->main_window->clear_calls();
  choose("update");
  EXPECT_EQ(update_checks, std::vector<std::string>{"check"});
  choose("no-such-item");
  choose("");
  EXPECT_TRUE(backend->main_window->calls().empty());
  EXPECT_TRUE(backend->exit_codes().empty());

  // Once the main window is closed, show and reload reach no window kept from before, and end
  // nothing.
  const auto closed = backend->main_window;
  // The copy in closed keeps the old window alive, so calls made on it by a handler that had held
  // on to it would still be seen. Its list is already empty at this point.
  backend->main_window = nullptr;
  choose("show");
  choose("reload");
  EXPECT_TRUE(closed->calls().empty()) << ::testing::PrintToString(closed->calls());
  EXPECT_TRUE(backend->exit_codes().empty());
}

TEST_F(TrayTest, OnlyTheReleaseOfTheLeftButtonShowsTheWindow) {
  ASSERT_TRUE(build(factory));
  using K = TrayMouseEventKind;
  using B = TrayMouseButton;
  using S = TrayButtonState;
  // Each event differs from the accepted one, a left click with the button up, in exactly one
  // field, so each part of the condition is tested alone.
  const TrayIconEvent ignored[] = {{K::click, B::left, S::down}, {K::click, B::right, S::up},
                                   {K::click, B::middle, S::up}, {K::double_click, B::left, S::up},
                                   {K::enter, B::left, S::up},   {K::move, B::left, S::up},
                                   {K::leave, B::left, S::up}};
  for (const auto& event : ignored) factory.tray->on_icon_event(event);
  EXPECT_TRUE(backend->main_window->calls().empty());
  factory.tray->on_icon_event({K::click, B::left, S::up});
  EXPECT_EQ(backend->main_window->calls(), (std::vector<std::string>{"unminimise", "show", "focus"}));
}

TEST_F(TrayTest, QuitExitsWithZeroAndAWindowCanComeBackOnlyWhileTheTrayIsShown) {
  EXPECT_FALSE(window_can_come_back(Tray{})) << "no icon yet";
  ASSERT_TRUE(build(factory));
  EXPECT_TRUE(window_can_come_back(*tray));
  // The tray is not rebuilt after this change, so the answer must come from asking the icon anew
  // and not from a value stored at the build.
  factory.icon->shown = false;
  EXPECT_FALSE(window_can_come_back(*tray));

  choose("quit");
  // The exit may be requested after choose() has returned, so the test waits up to ten seconds and
  // stops here if none comes.
  ASSERT_TRUE(test_support::wait_until([&] { return !backend->exit_codes().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(backend->exit_codes(), std::vector<int>{0});
}

// The close button never destroys the main window: it hides it while the desktop shows the tray,
// and quits where nothing could bring it back (no notification area, or the tray gone).
TEST_F(TrayTest, ClosingTheMainWindowHidesItOnlyWhileTheTrayCanBringItBack) {
  struct Case {
    const char* what;
    bool icon_shown, tray_kept, hides;
  };
  const Case cases[] = {
      {"the tray is shown", true, true, true},
      {"no notification area shows the tray", false, true, false},
      {"the tray is gone", true, false, false},
  };
  for (const auto& c : cases) {
    reset();
    ASSERT_TRUE(build(factory));
    factory.icon->shown = c.icon_shown;
    close_main_window_to_tray(app, *backend->main_window, tray);
    // The tray is let go after the close handler is set and before the button is pressed. The
    // handler must not keep the tray alive itself, or the third case would hide the window, as its
    // icon is still shown.
    if (!c.tray_kept) tray.reset();
    EXPECT_TRUE(backend->main_window->press_close()) << c.what << ": the window is never destroyed";
    if (c.hides) {
      EXPECT_EQ(backend->main_window->calls(), std::vector<std::string>{"hide"}) << c.what;
      EXPECT_TRUE(backend->exit_codes().empty()) << c.what;
    } else {
      // A failed wait is only noted, so the loop still reaches forget_handlers() and the remaining
      // cases.
      EXPECT_TRUE(test_support::wait_until([&] { return !backend->exit_codes().empty(); }, std::chrono::seconds(10)))
          << c.what;
      EXPECT_EQ(backend->exit_codes(), std::vector<int>{0}) << c.what;
      EXPECT_TRUE(backend->main_window->calls().empty()) << c.what;
    }
    backend->main_window->forget_handlers();
  }
}

}  // namespace
}  // namespace obrin::shell
