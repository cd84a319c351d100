// obrin.exe's whole life under Wine through the stand-in web view runtime: its first start
// (autostart, marker, tray, the main window's web view with its scripts and first page), the
// tray's commands, close-to-hide and the hand-over of a second copy, the main window's policies
// as the web view's events reach them, and the end with "Выход".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/windows/fatal_box.h"
#include "platform/windows/webview2_loader.h"
#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

class StandInRun : public ProgramSuite<> {};

TEST_F(StandInRun, FirstStartSetsUpEverythingAndQuitEndsWithZeroAndTheGeometryFile) {
  StandInFolder folder("first");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example");
  ASSERT_NE(main, nullptr);

  // The web view: profile folder, scheme, scripts before the first page, the resource filter.
  const auto environment = folder.find({"environment"});
  ASSERT_TRUE(environment);
  EXPECT_EQ(folder.find({"scheme"}), (Record{"scheme", "obrin", "secure", "authority"}));
  EXPECT_EQ(folder.find({"background", id}), (Record{"background", id, "255,18,16,26"}));
  const auto records = folder.records();
  std::vector<std::string> scripts;
  std::size_t first_navigation = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].size() >= 3 && records[i][0] == "script" && records[i][1] == id) scripts.push_back(records[i][2]);
    if (records[i].size() >= 3 && records[i][0] == "navigate" && first_navigation == records.size())
      first_navigation = i;
  }
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("window.__OBRIN_SERVER__ = \"https://chat.example/\";"), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find("window.__OBRIN_SITE__ = "), std::string::npos) << scripts[1];
  EXPECT_NE(scripts[2].find("__obrinSetGame"), std::string::npos);
  ASSERT_LT(first_navigation, records.size());
  EXPECT_EQ(records[first_navigation], (Record{"navigate", id, "obrin://localhost/index.html"}));
  EXPECT_EQ(folder.find({"document", id}), (Record{"document", id, "obrin://localhost/index.html", "3/3"}))
      << "the first document has all the page scripts, each ready only once its completion ran";
  EXPECT_TRUE(folder.find({"filter", id, "obrin:*"}));
  EXPECT_TRUE(IsWindowVisible(main));
  auto last_visible = [&] {
    std::string last;
    for (const auto& line : folder.records())
      if (line.size() == 3 && line[0] == "visible" && line[1] == id) last = line[2];
    return last;
  };
  EXPECT_TRUE(wait_until([&] { return last_visible() == "1"; })) << "the web view is shown with its window";

  // First start: autostart in the registry (either hive), the marker, the tray.
  const std::wstring expected = L"\"" + folder.program().wstring() + L"\" --autostart";
  auto autostart = registry_text(HKEY_LOCAL_MACHINE, RUN_KEY, L"OBRIN");
  if (!autostart) autostart = registry_text(HKEY_CURRENT_USER, RUN_KEY, L"OBRIN");
  ASSERT_TRUE(autostart);
  EXPECT_EQ(narrow(*autostart), narrow(expected));
  EXPECT_TRUE(std::filesystem::exists(roaming_folder() / L"autostart-initialized"));
  HWND tray = nullptr;
  ASSERT_TRUE(wait_until([&] { return (tray = tray_window_of(program->pid())) != nullptr; }));

  choose(tray, TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0)) << program->output();
  const std::string geometry = read_text_file(roaming_folder() / L".window-state.json");
  EXPECT_NE(geometry.find("\"main\": {"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("\"width\": "), std::string::npos) << geometry;
}

TEST_F(StandInRun, CloseHidesASecondCopyShowsTheWindowAndReloadGoesToTheConnectionPage) {
  StandInFolder folder("handover");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  // The connection page moves on to the chat.
  EXPECT_EQ(fire(program->pid(), {"navigation", id, "https://chat.example/app"}), 1);

  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(main); }));
  EXPECT_EQ(program->wait(0), std::nullopt) << "closing only hides";

  {
    auto second = folder.start(L"--server=https://elsewhere.example/");
    EXPECT_EQ(second->wait(60000), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(main) != FALSE; }));

  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(main); }));
  const auto navigations = folder.count({"navigate", id, "obrin://localhost/index.html"});
  choose(tray_window_of(program->pid()), TrayItem::reload);
  EXPECT_TRUE(wait_until([&] { return folder.count({"navigate", id, "obrin://localhost/index.html"}) > navigations; }));
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(main) != FALSE; })) << "reload shows the window";

  choose(tray_window_of(program->pid()), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// The tray's menu as the user sees it: the six commands in their order with the two separators,
// every one enabled; "Запускать вместе с Windows" ticked after the first start, which switched
// autostart on. Its tick follows the registry: a click takes the Run value out of both hives and
// the tick off, the next click writes the value and ticks it again; an entry the user disabled in
// Windows' list of start-up programs shows unticked although its Run value is there, and a click
// approves it again.
TEST_F(StandInRun, TheTrayMenuShowsItsItemsAndTheAutostartTickFollowsTheRegistry) {
  StandInFolder folder("tray-menu");
  auto program = start_until_first_page(folder, L"--server=https://chat.example/");
  const DWORD pid = program->pid();
  const auto menu = [](bool autostart) {
    return std::vector<ShownMenuItem>{
        {"Открыть OBRIN"},
        {"Перезагрузить"},
        {"", true},
        {"Запускать вместе с Windows", false, autostart},
        {"Показывать, во что я играю", false, true},
        {"Проверить обновления"},
        {"", true},
        {"Выход"},
    };
  };
  const auto run_value = [] {
    auto value = registry_text(HKEY_LOCAL_MACHINE, RUN_KEY, L"OBRIN");
    return value ? value : registry_text(HKEY_CURRENT_USER, RUN_KEY, L"OBRIN");
  };
  const std::wstring entry = L"\"" + folder.program().wstring() + L"\" --autostart";
  ASSERT_EQ(run_value(), entry);
  EXPECT_EQ(open_tray_menu(folder, pid), menu(true));

  choose(tray_window_of(pid), TrayItem::autostart);
  EXPECT_TRUE(wait_until([&] { return !run_value(); })) << "the Run value is gone from both hives";
  EXPECT_EQ(open_tray_menu(folder, pid), menu(false));

  choose(tray_window_of(pid), TrayItem::autostart);
  EXPECT_TRUE(wait_until([&] { return run_value() == entry; }));
  EXPECT_EQ(open_tray_menu(folder, pid), menu(true));
  EXPECT_EQ(program->wait(0), std::nullopt) << "the menu only reads and switches";
  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));

  // Disabled in Windows' list of start-up programs: the approval value beside the Run value has
  // last eight bytes that are not zero. Not a first start (the marker is there), so nothing
  // approves it at the start.
  const HKEY hive = registry_text(HKEY_LOCAL_MACHINE, RUN_KEY, L"OBRIN") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const BYTE refusing[12] = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(RegSetKeyValueW(hive, APPROVAL_KEY, L"OBRIN", REG_BINARY, refusing, sizeof refusing), ERROR_SUCCESS);
  ASSERT_EQ(run_value(), entry);
  auto again = start_until_first_page(folder, L"--server=https://chat.example/");
  EXPECT_EQ(open_tray_menu(folder, again->pid()), menu(false));
  choose(tray_window_of(again->pid()), TrayItem::autostart);
  EXPECT_TRUE(wait_until([&] { return open_tray_menu(folder, again->pid()) == menu(true); }))
      << "the click approves the entry again";
  EXPECT_EQ(run_value(), entry);
  choose(tray_window_of(again->pid()), TrayItem::quit);
  EXPECT_EQ(again->wait(60000), std::optional<DWORD>(0));
}

// The main window keeps to the chat's origin and our own pages; every other address goes to
// the system's handler; no page gets a second window; the chat's origin is granted the four
// permission kinds, any other page and kind gets the web view's own handling.
TEST_F(StandInRun, TheMainWindowsPoliciesAnswerTheWebViewsEvents) {
  StandInFolder folder("policies");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);

  const struct {
    const char* uri;
    LRESULT answer;  // 1 committed, 2 cancelled
  } navigations[] = {
      {"https://chat.example/channels/1", 1},
      {"obrin://localhost/index.html", 1},
      {"about:blank", 1},
      {"http://chat.example/", 2},
      {"https://chat.example:8443/", 2},
      {"https://other.example/", 2},
      {"data:text/html,hi", 2},
  };
  for (const auto& c : navigations) EXPECT_EQ(fire(pid, {"navigation", id, c.uri}), c.answer) << c.uri;

  EXPECT_EQ(fire(pid, {"new-window", id, "https://chat.example/popup"}), 2);
  EXPECT_EQ(fire(pid, {"new-window", id, "mailto:team@chat.example"}), 2);

  // What was refused in the window went to the system's handler, but for the data address.
  const std::vector<std::string> opened = {"http://chat.example/", "https://chat.example:8443/",
                                           "https://other.example/", "https://chat.example/popup",
                                           "mailto:team@chat.example"};
  EXPECT_TRUE(wait_until([&] { return folder.count({"opened"}) >= opened.size(); }));
  std::vector<std::string> heard;
  for (const auto& line : folder.records())
    if (line.size() == 2 && line[0] == "opened") heard.push_back(line[1]);
  std::sort(heard.begin(), heard.end());
  auto expected = opened;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(main_window_of(pid), main) << "no second window";

  // Permission kinds: microphone 1, camera 2, geolocation 3, notifications 4, clipboard read 6.
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  const struct {
    int kind;
    LRESULT answer;  // 10 + the state: default 0, allow 1, deny 2
  } on_chat[] = {{1, 11}, {2, 11}, {4, 11}, {6, 11}, {3, 10}, {5, 10}, {0, 10}};
  for (const auto& c : on_chat)
    EXPECT_EQ(fire(pid, {"permission", id, std::to_string(c.kind), "https://chat.example/channels/1"}), c.answer)
        << c.kind;
  ASSERT_EQ(fire(pid, {"navigation", id, "obrin://localhost/index.html"}), 1);
  EXPECT_EQ(fire(pid, {"permission", id, "1", "https://chat.example/channels/1"}), 10)
      << "the chat's frame on a page that is not the chat's";

  // The main window has no host-command channel: its pages, ours or the chat's, cannot post.
  EXPECT_EQ(folder.find({"web-messages", id}), (Record{"web-messages", id, "0"}));
  for (const char* sender : {"obrin://localhost/index.html", "obrin://localhost/update.html", "https://chat.example/"})
    EXPECT_EQ(fire(pid, {"message", id, sender, "update_later"}), 2) << sender;
  EXPECT_TRUE(IsWindowVisible(main));

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// A web view that cannot be made, or that refuses what the main window registers, ends the
// start with the setup's fatal error: on standard error as it is, in a Russian message box;
// never a blank window left on screen.
TEST_F(StandInRun, AWebViewThatFailsEndsTheStartWithTheFatalErrorInRussian) {
  const char* failures[] = {"controller-completed",
                            "CreateCoreWebView2Controller",
                            "script-completed",
                            "AddScriptToExecuteOnDocumentCreated",
                            "add_NavigationStarting",
                            "add_PermissionRequested",
                            "AddWebResourceRequestedFilter",
                            "add_WebResourceRequested",
                            "add_NotificationReceived"};
  for (const char* failure : failures) {
    SCOPED_TRACE(failure);
    clear_the_users_traces();
    StandInFolder folder(std::string("fails-") + failure);
    auto program = folder.start(L"", failure);
    ASSERT_TRUE(program->started());
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = message_box_of(program->pid())) != nullptr; }, 60s))
        << program->output();
    const std::string text = dialog_text(box);
    const std::string start = "Не удалось запустить OBRIN: ";
    EXPECT_TRUE(text.starts_with(start)) << text;
    // What went wrong, in Russian too: the window's own words are not the user's.
    const auto first = static_cast<unsigned char>(text.size() > start.size() ? text[start.size()] : 0);
    EXPECT_TRUE(first == 0xD0 || first == 0xD1) << text;
    HWND main = main_window_of(program->pid());
    EXPECT_TRUE(!main || !IsWindowVisible(main)) << "no blank window";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program->wait(60000), std::optional<DWORD>(1));
    const std::string output = program->output();
    EXPECT_TRUE(output.starts_with("Failed to setup app: ")) << output;
  }
}

// The web view runs the page scripts in every new document, a child frame's too (an embedded
// player, a sign-in frame of another site): each document gets all of them in the order they were
// added, and each, as handed over, acts only in the top frame.
TEST_F(StandInRun, EveryNewDocumentGetsThePageScriptsInOrderEachKeptToTheTopFrame) {
  StandInFolder folder("frame-scripts");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_EQ(fire(pid, {"frame-document", id, "https://player.example/embed/7"}), 1);

  const auto records = folder.records();
  std::vector<std::string> added;
  for (const auto& line : records)
    if (line.size() >= 3 && line[0] == "script" && line[1] == id) added.push_back(line[2]);
  ASSERT_EQ(added.size(), 3u);
  // The scripts that ran in the first document of this kind and address: the lines after it.
  auto ran_in = [&](const std::string& kind, const std::string& address) {
    const std::string document = kind == "top" ? "document" : "frame-document";
    std::vector<std::string> ran;
    auto line = std::find_if(records.begin(), records.end(), [&](const Record& each) {
      return each.size() >= 3 && each[0] == document && each[1] == id && each[2] == address;
    });
    if (line == records.end()) return ran;
    EXPECT_EQ(line->at(3), "3/3") << address << ": each script ready only once its completion ran";
    for (++line; line != records.end() && line->size() == 5 && line->at(0) == "runs"; ++line) {
      EXPECT_EQ(line->at(2), kind);
      EXPECT_EQ(line->at(3), address);
      ran.push_back(line->at(4));
    }
    return ran;
  };
  const struct {
    std::string kind, address;
  } documents[] = {
      {"top", "obrin://localhost/index.html"},
      {"top", "https://chat.example/channels/1"},
      {"frame", "https://player.example/embed/7"},
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document.kind + " " + document.address);
    EXPECT_EQ(ran_in(document.kind, document.address), added) << "all the page scripts, in the order added";
  }
  // A child frame's document runs them too; what keeps them out of its page is their guard.
  for (const auto& source : added) {
    EXPECT_TRUE(source.starts_with("if (window === window.top) {\n")) << source;
    EXPECT_TRUE(source.ends_with("\n}\n")) << source;
  }

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// The web view's processes fail: a page's own process that ended goes back to the connection
// page; a browser process that ended gives a new environment, made only once the old process let
// go of the profile folder, and a new web view with the page scripts, which goes back to the
// connection page as a crashed page does; and "Перезагрузить" works again.
TEST_F(StandInRun, AFailedWebViewProcessIsRecoveredAndReloadWorksAgain) {
  StandInFolder folder("process-failed");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);

  const auto connection_pages = folder.count({"navigate", id, "obrin://localhost/index.html"});
  ASSERT_EQ(fire(pid, {"process-failed", id, "1"}), 1);  // the renderer
  EXPECT_TRUE(wait_until([&] {
    return folder.count({"navigate", id, "obrin://localhost/index.html"}) > connection_pages;
  }));
  EXPECT_EQ(folder.count({"reload", id, "https://chat.example/channels/1"}), 0u);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);

  const auto before_browser = folder.count({"navigate", id, "obrin://localhost/index.html"});
  ASSERT_EQ(fire(pid, {"process-failed", id, "0"}), 1);  // the browser
  EXPECT_TRUE(wait_until([&] { return folder.count({"environment"}) == 2; })) << program->output();
  EXPECT_TRUE(wait_until([&] { return folder.count({"controller", id}) == 2; }));
  EXPECT_TRUE(wait_until([&] {
    return folder.count({"navigate", id, "obrin://localhost/index.html"}) > before_browser;
  }));
  EXPECT_EQ(folder.count({"script", id}), 6u) << "the three page scripts again";
  const auto records = folder.records();
  const auto released = std::find_if(records.begin(), records.end(),
                                     [](const Record& line) { return line[0] == "browser-process-exited"; });
  const auto second = std::find_if(
      std::find_if(records.begin(), records.end(), [](const Record& line) { return line[0] == "environment"; }) + 1,
      records.end(), [](const Record& line) { return line[0] == "environment"; });
  EXPECT_LT(released, second) << "the new environment only after the old browser process let go of the folder";

  const auto before = folder.count({"resource", id, "obrin://localhost/index.html", "200"});
  choose(tray_window_of(pid), TrayItem::reload);
  EXPECT_TRUE(wait_until([&] {
    return folder.count({"resource", id, "obrin://localhost/index.html", "200"}) > before;
  }));
  EXPECT_EQ(program->wait(0), std::nullopt);

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// A page whose process keeps ending (three times within two minutes) stops on the page of ours
// that says so, instead of going round.
TEST_F(StandInRun, APageThatKeepsEndingStopsOnThePageThatSaysSo) {
  StandInFolder folder("process-failed-thrice");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  const auto connection_pages = [&] { return folder.count({"navigate", id, "obrin://localhost/index.html"}); };
  const auto before = connection_pages();
  for (size_t round = 1; round <= 2; ++round) {
    ASSERT_EQ(fire(pid, {"process-failed", id, "1"}), 1);
    EXPECT_TRUE(wait_until([&] { return connection_pages() == before + round; })) << round;
  }
  ASSERT_EQ(fire(pid, {"process-failed", id, "1"}), 1);
  EXPECT_TRUE(folder.wait_for({"navigate", id, "obrin://localhost/trouble.html?crashed"}));
  EXPECT_EQ(connection_pages(), before + 2);
  EXPECT_TRUE(folder.wait_for({"navigation-starting", id, "obrin://localhost/trouble.html?crashed", "allowed"}));
  EXPECT_TRUE(folder.wait_for({"resource", id, "obrin://localhost/trouble.html?crashed", "200"}));

  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// Sign-out, restart and shutdown: the geometry file is written before the session's end
// message has been answered (the process may be gone right after it).
TEST_F(StandInRun, TheEndOfTheSessionWritesTheGeometryFile) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    clear_the_users_traces();
    StandInFolder folder(shown ? "session-shown" : "session-hidden");
    auto [program, pid, main, id] = start_with_main_window(folder, shown ? L"" : L"--autostart");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(IsWindowVisible(main) != FALSE, shown);
    const auto file = roaming_folder() / L".window-state.json";
    ASSERT_FALSE(std::filesystem::exists(file));

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &answer));
    EXPECT_EQ(answer, TRUE) << "the program never holds the session up";
    ASSERT_TRUE(SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &answer));
    const std::string geometry = read_text_file(file);
    EXPECT_NE(geometry.find("\"main\": {"), std::string::npos) << geometry;
    EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
  }
}

// The same by Wine's own road: "wineboot --end-session" asks every window of the session, as
// Windows does at sign-out, and the program writes its geometry and ends. Wine makes a new desktop
// after it, which a process that saw the old one does not find: CTest runs this one on its own.
class StandInSessionEnd : public StandInRun {};
TEST_F(StandInSessionEnd, WinesEndOfTheSessionWritesTheGeometryFileAndEndsTheProgram) {
  StandInFolder folder("wineboot-end-session");
  auto [program, pid, main, id] = start_with_main_window(folder);
  ASSERT_NE(main, nullptr);
  const auto file = roaming_folder() / L".window-state.json";
  ASSERT_FALSE(std::filesystem::exists(file));

  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  Program wineboot(std::filesystem::path(system) / L"wineboot.exe", L"--end-session");
  ASSERT_TRUE(wineboot.started());
  EXPECT_EQ(wineboot.wait(120000), std::optional<DWORD>(0)) << wineboot.output();
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0)) << program->output();
  const std::string geometry = read_text_file(file);
  EXPECT_NE(geometry.find("\"main\": {"), std::string::npos) << geometry;
}

// A runtime older than the program needs ends the start with a Russian text that names the
// runtime and both versions; none at all, with the text of the missing runtime. Standard error
// keeps the program's English words.
TEST_F(StandInRun, ARuntimeTooOldOrMissingEndsTheStartWithATextNamingIt) {
  const struct {
    const char* version;
    std::string text;
    StartFailure failure;
  } cases[] = {
      {"100.0.1185.36", old_runtime_text("100.0.1185.36"), {StartFailureReason::runtime_too_old, "100.0.1185.36"}},
      {"none", MISSING_RUNTIME_TEXT, {StartFailureReason::runtime_missing, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    StandInFolder folder(std::string("version-") + c.version);
    auto program = folder.start(L"", "", c.version);
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = message_box_of(program->pid())) != nullptr; }, 60s))
        << program->output();
    EXPECT_EQ(dialog_text(box), "Ошибка при работе OBRIN: " + c.text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program->wait(60000), std::optional<DWORD>(1));
    EXPECT_EQ(program->output(), "error while running OBRIN: " + start_failure_text(c.failure) + "\n");
    EXPECT_FALSE(folder.find({"environment"})) << "no web view is started";
  }
}

// The web view's profile is in the local application-data folder (a roaming profile would carry
// it over the network at every sign-in); one an earlier version left in the roaming folder is
// moved there at the next start, with the chat's login in it.
TEST_F(StandInRun, TheWebViewProfileIsLocalAndAnOldRoamingOneIsMovedThere) {
  std::filesystem::create_directories(roaming_folder() / L"webview" / L"Default");
  std::ofstream(roaming_folder() / L"webview" / L"Default" / L"Cookies") << "login";
  StandInFolder folder("profile");
  auto program = start_until_first_page(folder);
  const auto environment = folder.find({"environment"});
  ASSERT_TRUE(environment && environment->size() == 3);
  EXPECT_EQ((*environment)[2], narrow((local_folder() / L"webview").wstring()));
  EXPECT_EQ(read_text_file(local_folder() / L"webview" / L"Default" / L"Cookies"), "login");
  EXPECT_FALSE(std::filesystem::exists(roaming_folder() / L"webview"));
  choose(tray_window_of(program->pid()), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace obrin::windows
