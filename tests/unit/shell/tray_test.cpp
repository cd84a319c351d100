// The tray's menu and icon handlers over fake items, a fake autostart entry and a recording window.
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
#include "shell/tray_menu.h"

namespace obrin::shell {
namespace {

// A menu item as the platform keeps it; ticked() can be made to fail.
class FakeItem final : public MenuItem {
 public:
  explicit FakeItem(MenuItemSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  MenuItemKind kind() const override { return spec_.kind; }
  std::string text() const override { return spec_.text; }
  void set_text(const std::string& text) override { spec_.text = text; }
  bool enabled() const override { return spec_.enabled; }
  void set_enabled(bool enabled) override { spec_.enabled = enabled; }
  // Fails for items that are not ticks as well as on request. flip() and set_ticked() ignore
  // tick_unreadable and go on changing the stored value, so a test can clear the switch afterwards
  // and see what the handler left behind.
  Result<bool> ticked() const override {
    if (tick_unreadable || spec_.kind != MenuItemKind::tick) return fail("no tick");
    return spec_.ticked;
  }
  void set_ticked(bool ticked) override { spec_.ticked = ticked; }
  // What the platform does when the user chooses the item: the tick flips first.
  void flip() { spec_.ticked = !spec_.ticked; }
  bool tick_unreadable = false;

 private:
  MenuItemSpec spec_;
};

class FakeIcon final : public TrayIcon {
 public:
  // Read from shown at each call, so a test can make the icon vanish after the tray has been
  // built.
  bool shown_by_desktop() const override { return shown; }
  void remove() override { removed = true; }
  // Joins both arguments into one entry, so a count of 2 with the tooltip "OBRIN" is kept as "2
  // OBRIN".
  void set_attention(unsigned count, const std::string& tooltip) override {
    attention.push_back(std::to_string(count) + " " + tooltip);
  }
  bool shown = true, removed = false;
  std::vector<std::string> attention;  // each call: "count tooltip"
};

// Shares with the tests what it hands to the builder. created and icon point to the same objects
// the tray works with, and tray holds the specification with its handlers, so a test can play the
// platform by calling on_menu_event or on_icon_event directly.
class FakeTrayFactory final : public TrayFactory {
 public:
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    // The check comes before the move of spec, which is still needed for the message, and before
    // the item is noted, so a failed item never appears in created.
    if (spec.id == fail_item) return fail("cannot make the item " + spec.id);
    auto item = std::make_shared<FakeItem>(std::move(spec));
    created.push_back(item);
    return item;
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override {
    // Returns before the specification is stored, so an empty tray tells a test that no icon was
    // made.
    if (fail_icon) return fail("no notification area");
    tray = std::move(spec);
    icon = std::make_shared<FakeIcon>();
    return icon;
  }
  // Gives the first item made with this id, or null if there is none; choose() relies on the null
  // for ids that are not in the menu.
  std::shared_ptr<FakeItem> item(const std::string& id) const {
    for (auto& made : created)
      if (made->id() == id) return made;
    return nullptr;
  }
  std::vector<std::shared_ptr<FakeItem>> created;
  std::optional<TraySpec> tray;
  std::shared_ptr<FakeIcon> icon;
  // No item of the menu has this id, so nothing fails until a test names one.
  std::string fail_item = "-";
  bool fail_icon = false;
};

// An autostart entry whose state and failures the test sets.
class FakeAutostart final : public AutostartEntry {
 public:
  // A refusal leaves on as it was but the attempt is still in calls, which lets a test tell a
  // refused switch from one that was never tried.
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
  AutostartResult<bool> is_enabled() const override {
    if (query_fails) return std::unexpected(AutostartFailure{AutostartFailureKind::other, "unreadable"});
    return on;
  }
  // The two failures are independent: with refuse_switch alone the state can still be queried, and
  // with query_fails alone a switch still takes effect though nobody can read it.
  bool on = false, refuse_switch = false, query_fails = false;
  std::vector<std::string> calls;
};

// Keeps the window requests in the order they arrive, so the tests can check the sequence and not
// just the set. Scripts are dropped without a record.
class RecordingWindow final : public Window {
 public:
  const std::string& label() const override { return label_; }
  void evaluate_script(std::string) override {}
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void unminimise() override { calls.push_back("unminimise"); }
  void focus() override { calls.push_back("focus"); }
  // Stays false even after show() has been called, so the recorded calls are what the tests have
  // to look at.
  bool is_visible() const override { return false; }
  void navigate(const std::string& url) override { calls.push_back("navigate " + url); }
  void close() override { calls.push_back("close"); }
  Result<std::string> current_url() const override { return fail("none"); }
  std::vector<std::string> calls;

 private:
  std::string label_ = MAIN_WINDOW_LABEL;
};

class FakeBackend final : public AppBackend {
 public:
  // Looks at main anew at each call. Setting main to null is how a test closes the window, and
  // every label then finds nothing.
  std::shared_ptr<Window> find_window(std::string_view label) override {
    return label == MAIN_WINDOW_LABEL ? main : nullptr;
  }
  // Runs the work at once on the caller's thread, so whatever a handler posts has been done by the
  // time the post returns and the tests need no wait for it.
  void post_to_event_loop(std::function<void()> work) override { work(); }
  bool on_event_loop_thread() const override { return true; }
  void request_exit(int code) override {
    // The quit test polls exits while the request may still be on its way from another thread, so
    // the append happens under the lock.
    std::lock_guard guard(lock);
    exits.push_back(code);
  }
  Result<std::filesystem::path> config_dir() const override {
    // XDG_CONFIG_HOME has to be set before this is called: getenv() gives null for an unset
    // variable, and a path cannot be made from null. With /tmp/home the result is
    // /tmp/home/chat.obrin.client.
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "chat.obrin.client";
  }
  std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
  std::mutex lock;
  std::vector<int> exits;
};

struct TrayTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend;
  AppHandle app_handle{std::make_shared<FakeBackend>(), AppIdentity{}};
  std::shared_ptr<FakeAutostart> autostart;
  FakeTrayFactory factory;
  // Bound once to the member, so it follows each assignment that reset() makes to app_handle.
  const AppHandle& app = app_handle;

  TrayTest() { reset(); }

  // A new application, as at a new start of the program.
  void reset() {
    backend = std::make_shared<FakeBackend>();
    app_handle = AppHandle(backend, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"});
    autostart = std::make_shared<FakeAutostart>();
    factory = FakeTrayFactory();
    // Registered under the interface type, not as FakeAutostart, so code that asks the application
    // for an AutostartEntry gets the fake. The fixture shares the same object and can change its
    // state later.
    app.manage<AutostartEntry>(autostart);
    game::init_game_state(app);
    app.manage(std::make_shared<SplashUrl>(SplashUrl{"obrin://localhost/index.html"}));
  }
  // The user chooses an item: the platform flips a tick, then the handler hears of it.
  void choose(const std::string& id) {
    // Flipping before the call matters: without it the handler would read the old tick and switch
    // the wrong way. Needs a tray built with the member factory, because a test's local factory
    // has its own handlers.
    if (auto item = factory.item(id); item && item->kind() == MenuItemKind::tick) item->flip();
    factory.tray->on_menu_event(id);
  }
};

TEST_F(TrayTest, BuildsTheMenuInOrderWithTicksFromTheirStates) {
  struct Case {
    bool autostart_on, query_fails, game_on;
    bool autostart_tick, game_tick;
  };
  // The cases cover both states on, both off, and an entry that is on but unreadable. The last one
  // must show no autostart tick and leave the game tick on.
  for (const Case c : {Case{true, false, true, true, true}, Case{false, false, false, false, false},
                       Case{true, true, true, false, true}}) {
    reset();
    FakeTrayFactory fresh;
    // The three settings precede the build because the ticks checked below are those the items
    // were made with; no item is chosen in this test.
    autostart->on = c.autostart_on;
    autostart->query_fails = c.query_fails;
    app.state<game::GameState>().enabled = c.game_on;
    ASSERT_TRUE(build_tray(app, fresh, {}));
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
        {"autostart", MenuItemKind::tick, "Запускать при входе в систему"},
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
    // created lists the items as they were made, while the menu above lists them as they are
    // shown, so the two checks fix two different orders.
    for (auto& item : fresh.created) made.push_back(item->id());
    EXPECT_EQ(made, (std::vector<std::string>{"show", "reload", "autostart", "game", "update", "quit", "", ""}));
  }
}

TEST_F(TrayTest, AFailureToMakeAnItemOrTheIconFailsTheBuild) {
  // Covers a failure at the very first item as well as ones with several items already made. A
  // build that stops anywhere on the way must not go on to ask for the icon.
  for (const char* failing : {"show", "game", "quit", ""}) {
    FakeTrayFactory fresh;
    fresh.fail_item = failing;
    auto built = build_tray(app, fresh, {});
    ASSERT_FALSE(built) << failing;
    EXPECT_FALSE(fresh.tray);
  }
  FakeTrayFactory no_icon;
  no_icon.fail_icon = true;
  auto built = build_tray(app, no_icon, {});
  ASSERT_FALSE(built);
  // The text is the one the fake factory returned, so the build has to hand the error on
  // unchanged.
  EXPECT_EQ(built.error(), "no notification area");
  // The application holds the tray once it is built, so a failed build must not leave one
  // registered there.
  EXPECT_FALSE(app.try_state<Tray>());
}

TEST_F(TrayTest, TheAutostartTickAlwaysShowsTheEntryAfterASwitch) {
  struct Case {
    bool on_before, refuse, query_fails, unreadable_tick;
    std::string call;
    bool tick_after;
  };
  // The final tick is what the entry reports, not what the user clicked. In the fourth row the
  // entry is on, the flip clears the tick, disable() is refused and on stays true, so the tick
  // must be set again.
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
    ASSERT_TRUE(build_tray(app, factory, {}));
    // Set after the build, since a query that failed there would start the item unticked and the
    // flip in choose() would then ask for the opposite switch.
    autostart->refuse_switch = c.refuse;
    autostart->query_fails = c.query_fails;
    factory.item("autostart")->tick_unreadable = c.unreadable_tick;
    choose("autostart");
    // Compares the whole list, so a second attempt after a refusal would fail the test too.
    EXPECT_EQ(autostart->calls, std::vector<std::string>{c.call});
    factory.item("autostart")->tick_unreadable = false;
    EXPECT_EQ(*factory.item("autostart")->ticked(), c.tick_after) << c.call << " refuse=" << c.refuse;
  }
}

TEST_F(TrayTest, TheGameTickSwitchesReportingAndItsMarker) {
  ASSERT_TRUE(build_tray(app, factory, {}));
  const auto marker = *backend->config_dir() / "game-activity-off";
  // Reporting starts on in a new application, so the first choice clears the tick, turns reporting
  // off and writes the marker file.
  choose("game");
  EXPECT_FALSE(app.state<game::GameState>().enabled);
  EXPECT_TRUE(std::filesystem::exists(marker));
  choose("game");
  EXPECT_TRUE(app.state<game::GameState>().enabled);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // An unreadable tick counts as on.
  app.state<game::GameState>().enabled = false;
  // The stored tick is on here and choose() flips it to off, so a result of true can only come
  // from treating the failed read as on.
  factory.item("game")->tick_unreadable = true;
  choose("game");
  EXPECT_TRUE(app.state<game::GameState>().enabled);
}

TEST_F(TrayTest, ShowReloadUpdateAndUnknownItems) {
  std::vector<std::string> update_checks;
  TrayUpdateHooks update;
  // The hook writes to a local of this test, so it may be called only while the test body runs.
  update.start_manual_check = [&](const AppHandle&) { update_checks.push_back("check"); };
  ASSERT_TRUE(build_tray(app, factory, update));

  choose("show");
  EXPECT_EQ(backend->main->calls, (std::vector<std::string>{"unminimise", "show", "focus"}));
  backend->main->calls.clear();
  choose("reload");
  EXPECT_EQ(backend->main->calls,
            (std::vector<std::string>{"navigate obrin://localhost/index.html", "unminimise", "show", "focus"}));
  backend->main->calls.clear();
  choose("update");
  EXPECT_EQ(update_checks, std::vector<std::string>{"check"});
  // Neither id may touch the window or end the program; the two checks below cover both choices.
  choose("no-such-item");
  choose("");
  EXPECT_TRUE(backend->main->calls.empty());
  EXPECT_TRUE(backend->exits.empty());

  // Once the main window is closed, show and reload reach no window kept from before, and end
  // nothing.
  const auto closed = backend->main;
  // From here find_window() gives null, while closed still lets the test see calls made on the old
  // window.
  backend->main = nullptr;
  choose("show");
  choose("reload");
  EXPECT_TRUE(closed->calls.empty()) << ::testing::PrintToString(closed->calls);
  EXPECT_TRUE(backend->exits.empty());
}

TEST_F(TrayTest, OnlyTheReleaseOfTheLeftButtonShowsTheWindow) {
  ASSERT_TRUE(build_tray(app, factory, {}));
  using K = TrayMouseEventKind;
  using B = TrayMouseButton;
  using S = TrayButtonState;
  const TrayIconEvent ignored[] = {{K::click, B::left, S::down},      {K::click, B::right, S::up},
                                   {K::click, B::middle, S::up},      {K::double_click, B::left, S::up},
                                   {K::enter, B::left, S::up},        {K::move, B::left, S::up},
                                   {K::leave, B::left, S::up}};
  // All seven run before the one check, so a failure says that some event reached the window but
  // not which one.
  for (const auto& event : ignored) factory.tray->on_icon_event(event);
  EXPECT_TRUE(backend->main->calls.empty());
  factory.tray->on_icon_event({K::click, B::left, S::up});
  EXPECT_EQ(backend->main->calls, (std::vector<std::string>{"unminimise", "show", "focus"}));
}

TEST_F(TrayTest, QuitExitsWithZeroAndAWindowCanComeBackOnlyWhileTheTrayIsShown) {
  // Asked before any build, so the application has no tray to look up and the answer must be no.
  EXPECT_FALSE(window_can_come_back(app)) << "no tray yet";
  ASSERT_TRUE(build_tray(app, factory, {}));
  EXPECT_TRUE(window_can_come_back(app));
  factory.icon->shown = false;
  EXPECT_FALSE(window_can_come_back(app));

  choose("quit");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      // The lock is held only inside this inner block. Kept through the sleep below, it would
      // block request_exit() for most of the wait.
      std::lock_guard guard(backend->lock);
      if (!backend->exits.empty()) break;
    }
    // Bounds the loop: without an exit within ten seconds the test fails and returns instead of
    // hanging.
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The guard in the loop ended with its block, so the lock is taken again for the final read.
  std::lock_guard guard(backend->lock);
  EXPECT_EQ(backend->exits, std::vector<int>{0});
}

}  // namespace
}  // namespace obrin::shell
