// What the chat's content may ask of obrin.exe's web view under Wine, through the stand-in web
// view runtime: the browser's own settings are off, the context menu keeps what a chat needs, the
// program's own keys do what the tray does, another program's scheme never reaches the system past
// the program's rule; and the window, its zoom and the tray icon keep their state as a user's
// desktop expects. The rules that both systems share (new windows, passwords, permissions, the
// page's notifications) run from their tables of cases in standin_contract_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

class StandInContent : public ProgramSuite<> {
 protected:
  // The addresses the system's handler was given, sorted.
  static std::vector<std::string> opened(const StandInFolder& folder) {
    std::vector<std::string> heard;
    for (const auto& line : folder.records())
      if (line.size() == 2 && line[0] == "opened") heard.push_back(line[1]);
    std::sort(heard.begin(), heard.end());
    return heard;
  }

  static std::string last_visible(const StandInFolder& folder, const std::string& id) {
    std::string last;
    for (const auto& line : folder.records())
      if (line.size() == 3 && line[0] == "visible" && line[1] == id) last = line[2];
    return last;
  }

  static void quit(const StandInFolder&, Program& program) {
    choose(tray_window_of(program.pid()), TrayItem::quit);
    EXPECT_EQ(program.wait(60000), std::optional<DWORD>(0));
  }
};

TEST_F(StandInContent, TheWebViewsBrowserFeaturesAreOff) {
  StandInFolder folder("settings");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  for (const char* setting : {"AreDevToolsEnabled", "IsStatusBarEnabled", "AreBrowserAcceleratorKeysEnabled",
                              "IsPasswordAutosaveEnabled", "IsGeneralAutofillEnabled"})
    EXPECT_EQ(folder.find({"setting", id, setting}), (Record{"setting", id, setting, "0"})) << setting;
  quit(folder, *program);
}

// The context menu: the program's own, in Russian (standin_roads_test.cpp).

// With the web view's browser keys off, the program's own: F5 and Ctrl+R reload as the tray's
// "Перезагрузить", Ctrl with plus, minus and 0 walk the zoom (the remembered level is applied at
// the start and the new one remembered), Ctrl+W hides the window, Ctrl+Q quits. The browser's
// keys reach the page only, which has no developer tools or printing to open.
TEST_F(StandInContent, TheProgramsOwnKeysReloadZoomHideAndQuit) {
  StandInFolder folder("keys");
  std::filesystem::create_directories(roaming_folder());
  const auto zoom_file = roaming_folder() / L"zoom.json";
  { std::ofstream(zoom_file) << R"({"zoom": 1.25})"; }
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(folder.find({"zoom", id, "1.250000"})) << "the remembered zoom";
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(IsWindowVisible(main));

  auto reloads = [&] { return folder.count({"navigate", id, "obrin://localhost/index.html"}); };
  const struct {
    const char* name;
    int key;
    const char* modifiers;
    bool repeat;
    LRESULT answer;  // 1 the program's, 2 left to the page
    std::size_t reloads;
    const char* zoom;  // the level after the key, "" for unchanged
  } cases[] = {
      {"F5", VK_F5, "", false, 1, 1, ""},
      {"F5 held down", VK_F5, "", true, 1, 0, ""},
      {"Ctrl+R", 'R', "ctrl", false, 1, 1, ""},
      {"Ctrl+Shift+R", 'R', "ctrl+shift", false, 1, 1, ""},
      {"F12", VK_F12, "", false, 2, 0, ""},
      {"Ctrl+Shift+I", 'I', "ctrl+shift", false, 2, 0, ""},
      {"Ctrl+P", 'P', "ctrl", false, 2, 0, ""},
      {"R alone", 'R', "", false, 2, 0, ""},
      {"Ctrl+plus", VK_OEM_PLUS, "ctrl", false, 1, 0, "1.500000"},
      {"Ctrl+plus on the keypad, held", VK_ADD, "ctrl", true, 1, 0, "1.750000"},
      {"Ctrl+minus", VK_OEM_MINUS, "ctrl", false, 1, 0, "1.500000"},
      {"Ctrl+0", '0', "ctrl", false, 1, 0, "1.000000"},
  };
  for (const auto& c : cases) {
    const auto before = reloads();
    EXPECT_EQ(fire(pid, {"key", id, std::to_string(c.key), c.modifiers, c.repeat ? "repeat" : ""}), c.answer) << c.name;
    if (c.reloads) {
      EXPECT_TRUE(wait_until([&] { return reloads() == before + c.reloads; })) << c.name;
    }
    if (*c.zoom) {
      const auto records = folder.records();
      const auto last = std::find_if(records.rbegin(), records.rend(),
                                     [&](const Record& line) { return line.size() == 3 && line[0] == "zoom"; });
      ASSERT_NE(last, records.rend());
      EXPECT_EQ((*last)[2], c.zoom) << c.name;
    }
  }
  // A round trip through the event loop: a reload the keys without one asked for would be here by now.
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  EXPECT_EQ(folder.count({"navigate", id, "obrin://localhost/index.html"}), 4u) << "the first page and three reloads";
  EXPECT_TRUE(wait_until([&] { return read_text_file(zoom_file).find("1.0") != std::string::npos; }))
      << read_text_file(zoom_file);

  EXPECT_EQ(fire(pid, {"key", id, std::to_string('W'), "ctrl"}), 1);
  EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(main); }));
  EXPECT_TRUE(wait_until([&] { return last_visible(folder, id) == "0"; }))
      << "a hidden web view is told, and stops drawing";
  EXPECT_EQ(program->wait(0), std::nullopt) << "Ctrl+W only hides";

  EXPECT_EQ(fire(pid, {"key", id, std::to_string('Q'), "ctrl"}), 1);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// Another program's scheme: the runtime's prompt never shows; http, https and mailto go to the
// system's handler through the program's rule, every other scheme nowhere.
TEST_F(StandInContent, AnotherProgramsSchemeNeverGetsPastTheProgramsRule) {
  StandInFolder folder("external-schemes");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  const struct {
    const char* uri;
    const char* origin;
    bool user;
  } cases[] = {
      {"search-ms:query=secret&crumb=location:\\\\evil.example\\share", "https://other.example", false},
      {"ms-settings:privacy-webcam", "https://chat.example", true},
      {"ms-msdt:/id PCWDiagnostic", "https://other.example", true},
      {"obrin-demo:anything", "https://chat.example", true},
      {"mailto:team@chat.example", "https://chat.example", true},
      {"https://other.example/", "https://chat.example", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fire(pid, {"external-scheme", id, c.uri, c.origin, c.user ? "1" : "0"}), 2) << c.uri;
  const std::vector<std::string> expected = {"https://other.example/", "mailto:team@chat.example"};
  EXPECT_TRUE(wait_until([&] { return folder.count({"opened"}) >= expected.size(); }));
  quit(folder, *program);
  EXPECT_EQ(opened(folder), expected);
}

// Explorer made again (it restarted): the tray icon is given again, or the user could never bring
// the window back.
TEST_F(StandInContent, TheTrayIconIsGivenAgainWhenTheTaskbarIsMadeAgain) {
  StandInFolder folder("taskbar-created");
  auto program = start_until_first_page(folder, L"--server=https://chat.example/");
  const DWORD pid = program->pid();
  auto added = [&] { return folder.count({"notify-icon", "add"}); };
  ASSERT_TRUE(wait_until([&] { return added() >= 1; }));
  const auto before = added();
  PostMessageW(tray_window_of(pid), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(wait_until([&] { return added() > before; }));
  quit(folder, *program);
}

}  // namespace
}  // namespace obrin::windows
