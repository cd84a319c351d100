/*
 * Plays the program's first and second starts against a home folder of its own and checks when
 * autostart is turned on. Each start builds a new handle and a new entry, so what one start knows
 * of the last comes only from the files on disk. The step enables the entry and leaves a marker in
 * the configuration directory; a later start that finds the marker leaves the entry as it is. That
 * keeps a user's own disable in force, while a failed enabling leaves no marker and is tried
 * again.
 */
#include "shell/autostart_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "platform/linux/autostart.h"
#include "support/fake_app.h"
#include "support/isolated_home.h"

namespace obrin::shell {
namespace {

namespace fs = std::filesystem;

// Only the configuration directory matters to the autostart step.
std::shared_ptr<test_support::FakeBackend> backend_with(std::optional<fs::path> config) {
  auto backend = std::make_shared<test_support::FakeBackend>();
  backend->main_window = nullptr;
  backend->config = std::move(config);
  return backend;
}

// The paths of one case. The marker lies in the application's own directory and the entry in the
// user's autostart folder, so either can exist or be blocked without the other.
struct Home {
  fs::path config;  // the application's configuration directory
  linux_desktop::XdgAutostartPlaces places;
  fs::path marker() const { return config / AUTOSTART_MARKER_FILE_NAME; }
  fs::path entry_file() const { return places.user_dir / "OBRIN.desktop"; }
};

// The counter gives each call a root of its own, so a marker or entry from one case is not seen by
// the next. The configuration and autostart folders are only named here, not made.
Home fresh_home() {
  static int count = 0;
  const fs::path root = test::isolated_home() / "first-start" / std::to_string(++count);
  return {root / "config/chat.obrin.client", {root / "config/autostart", {root / "etc/autostart"}}};
}

// One start of the program as far as the autostart step goes: a new handle, a new entry, which
// it answers.
std::shared_ptr<AutostartEntry> start(const Home& home, bool config_known = true) {
  // An unknown configuration directory is played by a backend that holds none, though the home
  // still has a path for the checks to look at.
  AppHandle app(backend_with(config_known ? std::optional(home.config) : std::nullopt),
                AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"});
  std::shared_ptr<AutostartEntry> entry = linux_desktop::make_xdg_autostart_entry(
      home.places, "/usr/bin/obrin", "OBRIN", "chat.obrin.client", {AUTOSTART_SWITCH});
  initialize_autostart_once(app, *entry);
  return entry;
}

// A state that cannot be read counts as off.
bool enabled(const AutostartEntry& entry) { return entry.is_enabled().value_or(false); }

TEST(FirstStartAutostart, TurnsAutostartOnOncePerUser) {
  struct Case {
    const char* name;
    std::function<void(const Home&)> before;                    // the home as the first start finds it
    std::function<void(AutostartEntry&, const Home&)> between;  // what happens before the second start
    bool enabled_after_first;
    bool marker_after_first;
    bool enabled_after_second;
    bool marker_after_second;
  };
  const auto nothing = [](const Home&) {};
  const auto no_change = [](AutostartEntry&, const Home&) {};
  // A file where the user's autostart folder should be makes enabling fail, also for root.
  const auto block = [](const Home& home) {
    // Only the parent is made, so that the next line can put a plain file at the autostart
    // folder's own path.
    fs::create_directories(home.places.user_dir.parent_path());
    std::ofstream(home.places.user_dir) << "in the way";
  };
  const auto unblock = [](AutostartEntry&, const Home& home) { fs::remove(home.places.user_dir); };
  const std::vector<Case> cases = {
      {"fresh home", nothing, no_change, true, true, true, true},
      {"the user's disable stands", nothing,
       [](AutostartEntry& entry, const Home&) { ASSERT_TRUE(entry.disable().has_value()); }, true, true, false, true},
      {"the user's disable in the session settings stands", nothing,
       [](AutostartEntry&, const Home& home) {
         // Added to the end of the entry the first start wrote, so the file stays in place and
         // just this key changes its state.
         std::ofstream(home.entry_file(), std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
       },
       true, true, false, true},
      {"failed enabling leaves no marker and is tried again", block, unblock, false, false, true, true},
      {"failing twice leaves no marker", block, no_change, false, false, false, false},
      {"a folder at the marker's path counts as the marker",
       [](const Home& home) { fs::create_directories(home.marker()); }, no_change, false, true, false, true},
      {"a dangling link at the marker's path counts as the marker",
       [](const Home& home) {
         // The link needs its folder to exist, while its target must not.
         fs::create_directories(home.config);
         fs::create_symlink("nowhere", home.marker());
       },
       no_change, false, true, false, true},
      {"a system entry already on still gets the marker",
       [](const Home& home) {
         // Autostart is already on through the system's entry before the first start. The marker
         // is still needed: without it the second start would turn on again what the user disabled
         // in between.
         fs::create_directories(home.places.system_dirs[0]);
         std::ofstream(home.places.system_dirs[0] / "OBRIN.desktop")
             << "[Desktop Entry]\nType=Application\nName=OBRIN\nExec=obrin --autostart\n";
       },
       [](AutostartEntry& entry, const Home&) { ASSERT_TRUE(entry.disable().has_value()); }, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Home home = fresh_home();
    c.before(home);

    const auto first = start(home);
    EXPECT_EQ(enabled(*first), c.enabled_after_first);
    // symlink_status looks at the link itself. A plain exists would follow the dangling link and
    // report that there is no marker.
    EXPECT_EQ(fs::exists(fs::symlink_status(home.marker())), c.marker_after_first);

    // Changes the home through the first start's entry or directly on disk; the second start then
    // has to find it there.
    c.between(*first, home);
    const auto second = start(home);
    EXPECT_EQ(enabled(*second), c.enabled_after_second);
    EXPECT_EQ(fs::exists(fs::symlink_status(home.marker())), c.marker_after_second);
  }
}

TEST(FirstStartAutostart, MarkerIsAnEmptyFileInTheConfigurationDirectory) {
  const Home home = fresh_home();
  // Shows that the step makes the configuration directory itself when it is missing.
  ASSERT_FALSE(fs::exists(home.config));
  start(home);
  EXPECT_TRUE(fs::is_regular_file(home.marker()));
  EXPECT_EQ(fs::file_size(home.marker()), 0u);
}

// With nowhere to keep the marker the entry is not enabled either, since each later start would
// then turn it on again.
TEST(FirstStartAutostart, UnknownConfigurationDirectorySkipsTheStep) {
  const Home home = fresh_home();
  const auto entry = start(home, false);
  EXPECT_FALSE(enabled(*entry));
  EXPECT_FALSE(fs::exists(home.entry_file()));
  EXPECT_FALSE(fs::exists(home.marker()));
}

}  // namespace
}  // namespace obrin::shell
