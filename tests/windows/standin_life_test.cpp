// obrin.exe's daily life with the web view's processes under Wine, through the stand-in web view
// runtime: every failed process takes the page the one way a crashed page goes, a page that stops
// answering is asked about once, a minimised web view is told it is not seen, and the zoom the
// user chose outlives the next page.
#include <WebView2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr const char* CONNECTION_PAGE = "obrin://localhost/index.html";
constexpr const char* CRASHED_PAGE = "obrin://localhost/trouble.html?crashed";

class StandInLife : public ProgramSuite<> {
 protected:
  static void quit(Program& program) {
    choose(tray_window_of(program.pid()), TrayItem::quit);
    EXPECT_EQ(program.wait(60000), std::optional<DWORD>(0));
  }

  static std::string last_of(const StandInFolder& folder, const char* kind, const std::string& id) {
    std::string last;
    for (const auto& line : folder.records())
      if (line.size() == 3 && line[0] == kind && line[1] == id) last = line[2];
    return last;
  }
};

// The message boxes of the process titled "OBRIN" now shown.
std::vector<HWND> message_boxes_of(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[16] = {}, title[16] = {};
        GetClassNameW(window, class_name, 16);
        GetWindowTextW(window, title, 16);
        if (owner == s->pid && std::wstring(class_name) == L"#32770" && std::wstring(title) == L"OBRIN" &&
            IsWindowVisible(window))
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string control_text(HWND dialog, int id) {
  wchar_t text[128] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(GetDlgItem(dialog, id), WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      &ignored);
  return narrow(text);
}

// Whatever process of the web view fails, the page goes the crashed page's way: back to the
// connection page, and the third within two minutes stops on the page that says so.
TEST_F(StandInLife, EveryFailedProcessTakesThePageTheCrashedPagesWay) {
  StandInFolder folder("process-kinds");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  const struct {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  } kinds[] = {
      {"the page's renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"a frame's renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"a utility process", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"the sandbox helper", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"the GPU process", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"a plugin process", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"a plugin broker", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"an unknown process", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
  };
  std::size_t step = 0;
  for (const auto& c : kinds) {
    SCOPED_TRACE(c.name);
    ++step;
    ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
    const auto connection = folder.count({"navigate", id, CONNECTION_PAGE});
    const auto crashed = folder.count({"navigate", id, CRASHED_PAGE});
    ASSERT_EQ(fire(pid, {"process-failed", id, std::to_string(static_cast<int>(c.kind))}), 1);
    if (step % 3 == 0) {
      EXPECT_TRUE(wait_until([&] { return folder.count({"navigate", id, CRASHED_PAGE}) == crashed + 1; }));
      EXPECT_EQ(folder.count({"navigate", id, CONNECTION_PAGE}), connection);
    } else {
      EXPECT_TRUE(wait_until([&] { return folder.count({"navigate", id, CONNECTION_PAGE}) == connection + 1; }));
      EXPECT_EQ(folder.count({"navigate", id, CRASHED_PAGE}), crashed);
    }
  }
  EXPECT_EQ(folder.count({"reload", id}), 0u) << "no reload of a page that went";
  quit(*program);
}

// A page that stops answering is reported again every few seconds: the user is asked once, in
// Russian, whether to reload it; "Перезагрузить" goes to the connection page as the tray's
// reload does, "Подождать" leaves the page be, and no other box comes while it stays hung.
TEST_F(StandInLife, APageThatStopsAnsweringIsAskedAboutOnce) {
  StandInFolder folder("hang");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  auto reports = [&] { return folder.count({"process-failed", id, "2"}); };

  for (const bool reload : {true, false}) {
    SCOPED_TRACE(reload ? "reload" : "wait");
    ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
    const auto connection = folder.count({"navigate", id, CONNECTION_PAGE});
    const auto before = reports();
    ASSERT_EQ(fire(pid, {"hang", id, "150"}), 1);
    std::vector<HWND> boxes;
    ASSERT_TRUE(wait_until([&] { return !(boxes = message_boxes_of(pid)).empty(); }, 60s)) << program->output();
    EXPECT_GE(reports(), before + 3) << "not at the first report: the page may only be busy";
    EXPECT_EQ(dialog_text(boxes.front()),
              "Страница чата не отвечает. Перезагрузить её? Текст, который вы не успели отправить, может пропасть.");
    EXPECT_EQ(control_text(boxes.front(), IDYES), "Перезагрузить");
    EXPECT_EQ(control_text(boxes.front(), IDNO), "Подождать");
    const auto asked_at = reports();
    ASSERT_TRUE(wait_until([&] { return reports() >= asked_at + 4; }));
    EXPECT_EQ(message_boxes_of(pid).size(), 1u) << "asked once, not at every report";
    EXPECT_EQ(folder.count({"navigate", id, CONNECTION_PAGE}), connection) << "nothing reloaded without the user";
    EXPECT_EQ(folder.count({"reload", id}), 0u);

    PostMessageW(boxes.front(), WM_COMMAND, reload ? IDYES : IDNO, 0);
    ASSERT_TRUE(wait_until([&] { return message_boxes_of(pid).empty(); }));
    if (reload) {
      EXPECT_TRUE(wait_until([&] { return folder.count({"navigate", id, CONNECTION_PAGE}) == connection + 1; }));
      EXPECT_TRUE(folder.wait_for({"hang", id, "ended"}));
    } else {
      const auto answered_at = reports();
      ASSERT_TRUE(wait_until([&] { return reports() >= answered_at + 6; }));
      EXPECT_TRUE(message_boxes_of(pid).empty()) << "the user chose to wait: not asked again in this hang";
      EXPECT_EQ(folder.count({"navigate", id, CONNECTION_PAGE}), connection);
      ASSERT_EQ(fire(pid, {"hang", id, "0"}), 1);
    }
  }
  quit(*program);
}

// A minimised window's web view is told it is not seen, as a hidden one is, and it draws again
// when the window comes back.
TEST_F(StandInLife, AMinimisedWebViewIsToldItIsNotSeen) {
  StandInFolder folder("minimised");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(wait_until([&] { return last_of(folder, "visible", id) == "1"; }));
  PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(wait_until([&] { return IsIconic(main) != FALSE; }));
  EXPECT_TRUE(wait_until([&] { return last_of(folder, "visible", id) == "0"; })) << "minimised";
  PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(wait_until([&] { return last_of(folder, "visible", id) == "1"; })) << "restored";
  quit(*program);
}

// The user's own zoom (Ctrl and the wheel) is the page's in the web view, which a new document
// resets to the window's: the program makes it the window's, so that it stays through
// "Перезагрузить" and is remembered; Ctrl+0 then goes back to the plain size.
TEST_F(StandInLife, TheUsersZoomStaysThroughAReloadAndCtrlZeroGoesBack) {
  StandInFolder folder("user-zoom");
  std::filesystem::create_directories(roaming_folder());
  const auto zoom_file = roaming_folder() / L"zoom.json";
  { std::ofstream(zoom_file) << R"({"zoom": 1.25})"; }
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  EXPECT_EQ(last_of(folder, "zoom", id), "1.250000") << "the remembered zoom";

  ASSERT_EQ(fire(pid, {"user-zoom", id, "1.5"}), 1);
  EXPECT_TRUE(wait_until([&] { return read_text_file(zoom_file).find("1.5") != std::string::npos; }))
      << read_text_file(zoom_file);
  const auto connection = folder.count({"navigate", id, CONNECTION_PAGE});
  choose(tray_window_of(pid), TrayItem::reload);
  ASSERT_TRUE(wait_until([&] { return folder.count({"navigate", id, CONNECTION_PAGE}) > connection; }));
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  EXPECT_EQ(folder.count({"zoom-reset", id}), 0u) << "the new page kept the user's zoom";
  EXPECT_EQ(last_of(folder, "zoom", id), "1.500000");
  EXPECT_NE(read_text_file(zoom_file).find("1.5"), std::string::npos) << read_text_file(zoom_file);

  EXPECT_EQ(fire(pid, {"key", id, std::to_string('0'), "ctrl"}), 1);
  EXPECT_EQ(last_of(folder, "zoom", id), "1.000000");
  EXPECT_TRUE(wait_until([&] { return read_text_file(zoom_file).find("1.5") == std::string::npos; }))
      << read_text_file(zoom_file);
  quit(*program);
}

}  // namespace
}  // namespace obrin::windows
