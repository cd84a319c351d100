/*
 * Runs game scans against a fake process table, fake files and a fake application backend, then
 * checks the stored result and the scripts sent to the main window. The fixture's scan() hands a
 * process list to the table and calls run_game_scan, which refreshes the table, updates GameState
 * and pushes the name or null to the page. Tests that use GameState call init_game_state first,
 * since that also reads the on/off switch from the marker file. The later tests cover quitting,
 * which clears the page and may pause, and the loop that scans on its own thread.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fake_files.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "support/fake_app.h"
#include "support/isolated_home.h"
#include "support/wait_until.h"

namespace obrin::game {
namespace {

using test::FakeFiles;
using test_support::FakeBackend;
using test_support::wait_until;

// The && guard makes the script do nothing on a page that has not defined the function. Pushes are
// compared as whole strings, so this text must match the pushed script exactly.
const std::string NULL_SCRIPT = "window.__obrinSetGame && window.__obrinSetGame(null)";

std::string script_for(std::string_view json) {
  return "window.__obrinSetGame && window.__obrinSetGame(" + std::string(json) + ")";
}

// A process table whose contents the test sets; it counts refreshes.
class FakeProcessTable final : public ProcessTable {
 public:
  // Copies next into snapshot, so processes() keeps answering the old list until a refresh. A test
  // that sets next but sees no refresh would still scan the previous processes.
  void refresh() override {
    std::lock_guard hold(mutex);
    ++refreshes;
    snapshot = next;
  }
  const std::vector<ProcessEntry>& processes() const override { return snapshot; }

  std::mutex mutex;
  std::vector<ProcessEntry> next;
  std::vector<ProcessEntry> snapshot;
  int refreshes = 0;
};

class Reporter : public ::testing::Test {
 protected:
  // The path contains the test's name, so a marker left by one test can't switch off another. The
  // folder is not created here; a test that needs it on disk makes it itself.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    config_dir = obrin::test::isolated_home() / ".config" / info->name() / "chat.obrin.client";
    backend->config = config_dir;
  }

  std::filesystem::path marker() const { return config_dir / "game-activity-off"; }
  std::vector<std::string> scripts() const { return backend->main_window->scripts(); }
  // The default foreground id 0 matches none of the process ids used here, so it stands for a
  // foreground window that belongs to no listed game.
  void scan(const std::vector<ProcessEntry>& processes, std::uint32_t foreground = 0) {
    table.next = processes;
    run_game_scan(app, table, cache, files, [foreground] { return foreground; });
  }

  // Declared before app, because members are initialised in declaration order and app takes this
  // pointer.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app{backend, {"OBRIN", "0.1.3", "chat.obrin.client"}};
  std::filesystem::path config_dir;
  FakeProcessTable table;
  ManifestCache cache;
  FakeFiles files;
};

// Two games, one process that is no game and one whose path is unknown. With no foreground match
// and no previous name, the tests expect Apex Legends although Dota 2 is listed first.
const std::vector<ProcessEntry> DOTA_AND_APEX = {
    {100, "C:\\Windows\\explorer.exe"},
    {200, "C:\\Games\\dota2.exe"},
    {300, std::nullopt},
    {400, "C:\\Games\\r5apex.exe"},
};

TEST_F(Reporter, MarkerPathIsTheMarkerFileInTheConfigurationDirectory) {
  EXPECT_EQ(game_activity_marker_path(app), marker());
  // Without a configuration directory there is no marker path at all, rather than a relative one.
  backend->config.reset();
  EXPECT_EQ(game_activity_marker_path(app), std::nullopt);
}

TEST_F(Reporter, ScansStoreAndPushEveryResult) {
  init_game_state(app);
  EXPECT_TRUE(app.state<GameState>().enabled);

  scan(DOTA_AND_APEX);
  EXPECT_EQ(app.state<GameState>().current, "Apex Legends");
  scan(DOTA_AND_APEX, 200);  // the foreground window's game comes first
  scan(DOTA_AND_APEX);       // then the previous name while it still runs
  scan({DOTA_AND_APEX[0]});  // the game ended
  scan({DOTA_AND_APEX[0]});  // repeated values are pushed too
  EXPECT_EQ(app.state<GameState>().current, std::nullopt);
  // One script per scan, in order: Apex with no foreground match, Dota 2 for foreground 200, Dota
  // 2 again as the previous name, then null twice once only explorer.exe is left.
  EXPECT_EQ(scripts(), (std::vector<std::string>{script_for("\"Apex Legends\""), script_for("\"Dota 2\""),
                                                 script_for("\"Dota 2\""), NULL_SCRIPT, NULL_SCRIPT}));
  EXPECT_EQ(table.refreshes, 5);
}

// The foreground query may wait on the display server; meanwhile the lock of current stays
// free for a push from the event loop. Another thread tries the lock while the query runs.
TEST_F(Reporter, AsksForTheForegroundProcessWithoutHoldingTheLock) {
  init_game_state(app);
  auto& state = app.state<GameState>();
  std::optional<bool> lock_was_free;
  table.next = DOTA_AND_APEX;
  run_game_scan(app, table, cache, files, [&] {
    // A separate thread is needed because trying a std::mutex that the calling thread already
    // holds is undefined. The join makes sure the answer is written before the query returns.
    std::thread([&] {
      std::unique_lock attempt(state.lock, std::try_to_lock);
      lock_was_free = attempt.owns_lock();
    }).join();
    return 200u;
  });
  EXPECT_EQ(lock_was_free, true);
  EXPECT_EQ(state.current, "Dota 2");
}

// The foreground only decides between two or more games; with fewer the display server is not
// asked at all, and the result is the same as if it had been.
TEST_F(Reporter, AsksForTheForegroundProcessOnlyWhenItDecidesBetweenGames) {
  init_game_state(app);
  // The cases share one state and run in order. The third leaves "Dota 2" as the previous name, so
  // the fourth shows that the foreground's game wins over it.
  const struct {
    std::vector<ProcessEntry> processes;
    bool asked;
    std::optional<std::string> current;
  } cases[] = {
      {{}, false, std::nullopt},
      {{DOTA_AND_APEX[0]}, false, std::nullopt},  // no game among them
      {{DOTA_AND_APEX[1]}, false, "Dota 2"},
      {DOTA_AND_APEX, true, "Apex Legends"},  // the foreground's game over the previous name
  };
  for (const auto& c : cases) {
    bool asked = false;
    table.next = c.processes;
    run_game_scan(app, table, cache, files, [&] {
      asked = true;
      // This is process 400, Apex, in every case, even where the list doesn't contain it.
      return DOTA_AND_APEX[3].pid;
    });
    EXPECT_EQ(asked, c.asked) << c.processes.size() << " processes";
    EXPECT_EQ(app.state<GameState>().current, c.current) << c.processes.size() << " processes";
  }
}

TEST_F(Reporter, StartsSwitchedOffWhenTheMarkerExistsAndStillScans) {
  std::filesystem::create_directories(config_dir);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // init_game_state looks for it.
  std::ofstream(marker()).put('x');  // anything there counts, content included
  init_game_state(app);
  EXPECT_FALSE(app.state<GameState>().enabled);

  scan(DOTA_AND_APEX);
  EXPECT_EQ(app.state<GameState>().current, "Apex Legends");
  // The scan stored the name, but while the switch is off the page receives null instead.
  EXPECT_EQ(scripts(), std::vector<std::string>{NULL_SCRIPT});

  // Ticking the item removes the marker and pushes the latest result at once.
  set_game_activity_enabled(app, true);
  EXPECT_TRUE(app.state<GameState>().enabled);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_EQ(scripts().back(), script_for("\"Apex Legends\""));
}

TEST_F(Reporter, SwitchingOffPushesNullAndCreatesTheMarkerWithItsFolder) {
  init_game_state(app);
  scan(DOTA_AND_APEX);
  // Proves that the folder is still missing, so the marker below can exist only if switching off
  // creates its parents.
  ASSERT_FALSE(std::filesystem::exists(config_dir));

  set_game_activity_enabled(app, false);
  EXPECT_FALSE(app.state<GameState>().enabled);
  EXPECT_EQ(scripts().back(), NULL_SCRIPT);
  ASSERT_TRUE(std::filesystem::is_regular_file(marker()));
  EXPECT_EQ(std::filesystem::file_size(marker()), 0u);

  // The next start reads the switch from the marker.
  auto next_backend = std::make_shared<FakeBackend>();
  // The new backend shares nothing with the first but this directory, so the switched-off state
  // can come only from the file.
  next_backend->config = config_dir;
  AppHandle next_start(next_backend, {"OBRIN", "0.1.3", "chat.obrin.client"});
  init_game_state(next_start);
  EXPECT_FALSE(next_start.state<GameState>().enabled);
}

TEST_F(Reporter, WithoutAConfigurationDirectoryTheSwitchLastsOnlyInMemory) {
  // With no place for a marker, both switch changes below must still take effect and push their
  // result.
  backend->config.reset();
  init_game_state(app);
  EXPECT_TRUE(app.state<GameState>().enabled);
  scan(DOTA_AND_APEX);
  set_game_activity_enabled(app, false);
  EXPECT_EQ(scripts().back(), NULL_SCRIPT);
  set_game_activity_enabled(app, true);
  EXPECT_EQ(scripts().back(), script_for("\"Apex Legends\""));
}

TEST_F(Reporter, WithoutAMainWindowNothingIsSent) {
  init_game_state(app);
  // Keeps the window reachable after the backend gives it up, so its recorded scripts can still be
  // checked.
  auto window = backend->main_window;
  backend->main_window = nullptr;
  scan(DOTA_AND_APEX);
  set_game_activity_enabled(app, false);
  EXPECT_EQ(app.state<GameState>().current, "Apex Legends");
  EXPECT_TRUE(window->scripts().empty());
}

TEST_F(Reporter, NamesReachThePageAsJsonStrings) {
  init_game_state(app);
  // Pairs of a raw name and its JSON form. The control-character literal is split after \x01
  // because a hex escape swallows following hex digits, and "b" is one. Its length 6 counts a, the
  // control character, b, tab, c and the line break.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Say \"hi\"", "\"Say \\\"hi\\\"\""},
      {"C:\\Games", "\"C:\\\\Games\""},
      {std::string("a\x01"
                   "b\tc\n",
                   6),
       "\"a\\u0001b\\tc\\n\""},
      {"Мир танков", "\"Мир танков\""},
  };
  for (const auto& [name, json] : cases) {
    {
      auto& state = app.state<GameState>();
      // The block ends before the push, so the lock is free again when push_game_to_page runs.
      std::lock_guard hold(state.lock);
      state.current = name;
    }
    push_game_to_page(app);
    EXPECT_EQ(scripts().back(), script_for(json)) << name;
  }
}

TEST_F(Reporter, QuitWithAGameClearsThePageAndPausesBeforeExit) {
  init_game_state(app);
  scan(DOTA_AND_APEX);
  set_game_activity_enabled(app, false);  // a game is cleared even while switched off
  // Taken after switching off, which pushes a null of its own. The quit must then add exactly one
  // more script.
  const auto pushes_before = scripts().size();

  const auto start = std::chrono::steady_clock::now();
  // Quitting blocks through its pause, so it runs on another thread while the test looks at the
  // state in between.
  std::thread quitting([app = app] { quit_after_clearing_game(app); });
  ASSERT_TRUE(wait_until([&] { return scripts().size() == pushes_before + 1; }));
  EXPECT_EQ(scripts().back(), NULL_SCRIPT);
  EXPECT_EQ(app.state<GameState>().current, std::nullopt);
  // A scan that falls into the pause stores its result but keeps the page cleared.
  set_game_activity_enabled(app, true);
  // The switch is on and a game is running, which would normally push its name. The page must
  // still get null, because quitting has begun.
  scan(DOTA_AND_APEX);
  EXPECT_EQ(scripts().back(), NULL_SCRIPT);

  ASSERT_TRUE(wait_until([&] { return !backend->exit_codes().empty(); }));
  // The clock started before the quitting thread did, so the measured time covers the whole pause
  // and can't come out shorter than it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  quitting.join();
  EXPECT_EQ(backend->exit_codes(), std::vector<int>{0});
}

TEST_F(Reporter, QuitWithoutAGameExitsAtOnceWithoutAPush) {
  init_game_state(app);
  scan({DOTA_AND_APEX[0]});
  // The scan above has already pushed null, so the count is taken after it to show that quitting
  // adds nothing.
  const auto pushes_before = scripts().size();
  const auto start = std::chrono::steady_clock::now();
  quit_after_clearing_game(app);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(scripts().size(), pushes_before);
  EXPECT_EQ(backend->exit_codes(), std::vector<int>{0});
}

TEST_F(Reporter, TheLoopScansAtOnceOnItsOwnThread) {
  init_game_state(app);
  auto shared_table = std::make_shared<FakeProcessTable>();
  shared_table->next = DOTA_AND_APEX;
  // Starts as true, so a false at the end also proves that the factory was called.
  std::atomic<bool> made_on_caller_thread{true};
  const auto caller = std::this_thread::get_id();
  GameSources sources{
      [shared_table, caller, &made_on_caller_thread]() -> std::unique_ptr<ProcessTable> {
        made_on_caller_thread = std::this_thread::get_id() == caller;
        // The loop owns its table; hand it a view of the shared one.
        struct View final : ProcessTable {
          std::shared_ptr<FakeProcessTable> table;
          void refresh() override { table->refresh(); }
          const std::vector<ProcessEntry>& processes() const override { return table->processes(); }
        };
        auto view = std::make_unique<View>();
        // Shares ownership, so the table lives as long as the loop's view of it.
        view->table = shared_table;
        return view;
      },
      [] { return std::uint32_t{200}; },
      std::make_shared<FakeFiles>(),
  };
  ASSERT_TRUE(start_game_loop(app, std::move(sources)));
  ASSERT_TRUE(wait_until([&] { return !scripts().empty(); }));
  // Looks at the first script, since the loop may have scanned again by now. Foreground id 200
  // selects Dota 2.
  EXPECT_EQ(scripts().front(), script_for("\"Dota 2\""));
  EXPECT_FALSE(made_on_caller_thread);
}

}  // namespace
}  // namespace obrin::game
