// The roads of obrin.exe's chat page under Wine that do not end in a page, through the stand-in
// web view runtime: downloads go to the user's Downloads folder under their cleaned name, never
// over a file, and only the chat's top document may start them; a chat file link the user clicks
// is fetched and saved, not handed to the browser; a cut download leaves nothing;
// a failed load of the chat goes back to the connection page, a refused certificate is cancelled
// and named on our page; and the context menu is the program's, in Russian.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr int CANNOT_CONNECT = 12, OPERATION_CANCELED = 14;
constexpr int NETWORK_FAILED = 12;  // a download's interrupt reason

class StandInRoads : public ProgramSuite<> {
 protected:
  // The user's Downloads folder is one of the test's own (Wine points it at the real home), set
  // where the system keeps it: the user's shell folders.
  static constexpr const wchar_t* SHELL_FOLDERS =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const wchar_t* DOWNLOADS_VALUE = L"{374DE290-123F-4565-9164-39C4925E467B}";
  static void set_downloads_folder(const std::wstring& path) {
    RegSetKeyValueW(HKEY_CURRENT_USER, SHELL_FOLDERS, DOWNLOADS_VALUE, REG_EXPAND_SZ, path.c_str(),
                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  }
  void SetUp() override {
    clear_the_users_traces();
    wchar_t kept[MAX_PATH] = {};
    DWORD size = sizeof(kept);
    if (RegGetValueW(HKEY_CURRENT_USER, SHELL_FOLDERS, DOWNLOADS_VALUE,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, kept, &size) == ERROR_SUCCESS)
      kept_downloads_ = kept;
    downloads_ = obrin::test::isolated_home() / ("downloads-" + std::to_string(++runs_));
    std::filesystem::create_directories(downloads_);
    set_downloads_folder(downloads_.wstring());
    ASSERT_EQ(known_folder(FOLDERID_Downloads), downloads_);
  }
  void TearDown() override {
    if (!kept_downloads_.empty()) set_downloads_folder(kept_downloads_);
    clear_the_users_traces();
  }

  // The texts of the balloons asked for, in order.
  static std::vector<std::string> balloons(const StandInFolder& folder) {
    std::vector<std::string> found;
    for (const auto& line : folder.records())
      if (line.size() >= 9 && line[0] == "notify-icon" && line[4] == "balloon") found.push_back(line[5] + line[6]);
    return found;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads_))
      names.push_back(narrow(entry.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
  }

  static void quit(Program& program) {
    choose(tray_window_of(program.pid()), TrayItem::quit);
    EXPECT_EQ(program.wait(60000), std::optional<DWORD>(0));
  }

  std::filesystem::path downloads_;
  std::wstring kept_downloads_;
  static inline int runs_ = 0;
};

// Who may download: the chat's top document, by a click or once by itself; a frame never, nor a
// link of another origin; a row of downloads no click started stops after the first, told once.
// What is kept: the cleaned name, numbered beside a file that is there, which stays untouched.
TEST_F(StandInRoads, DownloadsOfTheChatGoToTheDownloadsFolderNeverOverAFile) {
  StandInFolder folder("downloads");
  { std::ofstream(downloads_ / L"report.pdf") << "mine"; }
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(wait_until([&] { return folder.find({"notify-icon", "add"}).has_value(); }));

  const struct {
    const char* what;
    const char* uri;
    const char* offered;
    const char* how;  // "top" (a navigation of the top document), "frame", "link" (a download attribute)
    const char* gesture;
    bool started;
    const char* saved;  // the name it is saved under
  } cases[] = {
      {"a click on an attachment", "https://chat.example/files/1", "report.pdf", "top", "1", true, "report (1).pdf"},
      {"the same again", "https://chat.example/files/1", "report.pdf", "top", "1", true, "report (2).pdf"},
      {"a name no file may have", "https://chat.example/files/2", "rep|ort?.txt", "top", "1", true, "rep_ort_.txt"},
      {"a frame of another origin", "https://other.example/x.bin", "x.bin", "frame", "0", false, ""},
      {"a frame of the chat's own origin", "https://chat.example/files/3", "y.bin", "frame", "1", false, ""},
      {"another origin's link", "https://other.example/z.bin", "z.bin", "link", "0", false, ""},
      {"the chat's export, by itself", "https://chat.example/export", "export.zip", "link", "0", true, "export.zip"},
      {"one more by itself", "https://chat.example/export", "export.zip", "link", "0", false, ""},
      {"and another", "https://chat.example/export", "export.zip", "link", "0", false, ""},
      {"a click meanwhile", "https://chat.example/files/4", "photo.jpg", "top", "1", true, "photo.jpg"},
  };
  std::vector<std::string> expected = {"report.pdf"};
  for (const auto& c : cases) {
    const LRESULT answer = fire(pid, {"download", id, c.uri, c.offered, "4", c.how, c.gesture});
    if (!c.started) {
      EXPECT_EQ(answer, 1) << c.what;
      continue;
    }
    ASSERT_GT(answer, 10) << c.what;
    const std::string number = std::to_string(answer - 10);
    EXPECT_EQ(folder.find({"download-file", id, number}),
              (Record{"download-file", id, number, narrow((downloads_ / widen(c.saved)).wstring()), "new"}))
        << c.what;
    EXPECT_EQ(fire(pid, {"download-bytes", id, number, "4"}), 1) << c.what;
    EXPECT_EQ(fire(pid, {"download-end", id, number, "completed"}), 1) << c.what;
    expected.push_back(c.saved);
  }
  for (const auto& line : folder.records())
    if (line.size() >= 5 && line[0] == "download-starting" && line[3] == "started") {
      EXPECT_EQ(line[4], "handled") << "no download bubble of the runtime's: " << line[2];
    }
  EXPECT_EQ(read_text_file(downloads_ / L"report.pdf"), "mine");
  EXPECT_EQ(read_text_file(downloads_ / L"report (2).pdf"), "xxxx");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
  EXPECT_TRUE(wait_until([&] { return balloons(folder).size() >= 6; }));
  EXPECT_EQ(balloons(folder),
            (std::vector<std::string>{
                "Файл сохранён: report (1).pdf", "Файл сохранён: report (2).pdf", "Файл сохранён: rep_ort_.txt",
                "Файл сохранён: export.zip",
                "Не удалось сохранить файл export.zip: страница начала слишком много загрузок без нажатия",
                "Файл сохранён: photo.jpg"}));
  quit(*program);
}

// A transfer cut by the network leaves nothing under its name; one that would leave the disk too
// full never starts; the user reads why; one that runs a while shows its progress.
TEST_F(StandInRoads, ACutOrRefusedDownloadLeavesNothingAndSaysWhy) {
  StandInFolder folder("cut-downloads");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(wait_until([&] { return folder.find({"notify-icon", "add"}).has_value(); }));

  const LRESULT cut = fire(pid, {"download", id, "https://chat.example/files/5", "notes.txt", "100", "top", "1"});
  ASSERT_GT(cut, 10);
  const std::string number = std::to_string(cut - 10);
  EXPECT_EQ(fire(pid, {"download-bytes", id, number, "40"}), 1);
  EXPECT_EQ(fire(pid, {"download-end", id, number, "interrupted", std::to_string(NETWORK_FAILED)}), 1);
  EXPECT_TRUE(wait_until([&] { return !balloons(folder).empty(); }));
  EXPECT_EQ(files(), std::vector<std::string>{}) << "the runtime's partial file is gone";

  // Far more than any disk holds.
  EXPECT_EQ(fire(pid, {"download", id, "https://chat.example/files/6", "big.iso", "4611686018427387904", "top", "1"}),
            1);
  EXPECT_TRUE(wait_until([&] { return balloons(folder).size() >= 2; }));
  EXPECT_EQ(files(), std::vector<std::string>{});

  // One that runs a while shows its progress under the tray's tip, gone once it ends.
  auto tips = [&] {
    std::vector<std::string> found;
    for (const auto& line : folder.records())
      if (line.size() >= 4 && line[0] == "notify-icon" && line[2] != "-") found.push_back(line[2]);
    return found;
  };
  auto progress_shown = [&] {
    const auto all = tips();
    return !all.empty() && all.back().find("\nЗагрузка файлов: ") != std::string::npos;
  };
  const LRESULT slow = fire(pid, {"download", id, "https://chat.example/files/7", "video.mp4", "100000", "top", "1"});
  ASSERT_GT(slow, 10);
  const std::string slow_number = std::to_string(slow - 10);
  EXPECT_TRUE(wait_until([&] { return fire(pid, {"download-bytes", id, slow_number, "1"}) == 1 && progress_shown(); }));
  EXPECT_EQ(fire(pid, {"download-end", id, slow_number, "completed"}), 1);
  EXPECT_TRUE(wait_until([&] { return !progress_shown(); }));
  EXPECT_EQ(tips().back().find("Загрузка"), std::string::npos) << tips().back();

  EXPECT_TRUE(wait_until([&] { return balloons(folder).size() >= 3; }));
  EXPECT_EQ(files(), std::vector<std::string>{"video.mp4"});
  EXPECT_EQ(balloons(folder),
            (std::vector<std::string>{"Не удалось сохранить файл notes.txt: передача прервалась",
                                      "Не удалось сохранить файл big.iso: на диске осталось слишком мало места",
                                      "Файл сохранён: video.mp4"}));
  quit(*program);
}

// A chat file link the user clicks (the chat opens it "in a new tab") is fetched by the window and
// kept as the user's own download, however many in a row; it never reaches the browser.
TEST_F(StandInRoads, AChatFileLinkTheUserClicksIsSavedNotHandedToTheBrowser) {
  StandInFolder folder("chat-file-links");
  auto program = start_until_first_page(folder, L"--server=https://chat.example/");
  const DWORD pid = program->pid();
  HWND main = main_window_of(pid);
  ASSERT_NE(main, nullptr);
  const std::string id = id_of(main);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);
  ASSERT_TRUE(wait_until([&] { return folder.find({"notify-icon", "add"}).has_value(); }));

  auto asked_to_fetch = [&](const std::string& uri) {
    for (const auto& line : folder.records())
      if (line.size() >= 3 && line[0] == "execute" && line[1] == id && line[2].find(uri) != std::string::npos)
        return true;
    return false;
  };
  for (const std::string uri : {"https://chat.example/files/8", "https://chat.example/files/9"}) {
    EXPECT_EQ(fire(pid, {"new-window", id, uri, "1"}), 2) << "the page gets no window";
    ASSERT_TRUE(wait_until([&] { return asked_to_fetch(uri); })) << uri;
    // The runtime fetches it as the link's download: no navigation, no gesture of its own.
    const LRESULT answer = fire(pid, {"download", id, uri, "plan.docx", "4", "link", "0"});
    ASSERT_GT(answer, 10) << uri;
    const std::string number = std::to_string(answer - 10);
    EXPECT_EQ(fire(pid, {"download-bytes", id, number, "4"}), 1);
    EXPECT_EQ(fire(pid, {"download-end", id, number, "completed"}), 1);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"plan (1).docx", "plan.docx"}));
  EXPECT_TRUE(wait_until([&] { return balloons(folder).size() >= 2; }));
  EXPECT_EQ(balloons(folder), (std::vector<std::string>{"Файл сохранён: plan.docx", "Файл сохранён: plan (1).docx"}));
  // The user's next click elsewhere: whatever came before it has been handed on by then.
  const std::string sentinel = "https://example.org/sentinel";
  EXPECT_EQ(fire(pid, {"new-window", id, sentinel, "1"}), 2);
  EXPECT_TRUE(folder.wait_for({"opened", sentinel}));
  EXPECT_EQ(folder.count({"opened"}), 1u) << "no chat file link reached the browser";
  quit(*program);
}

// A load of the chat that found no server goes back to the connection page (the third in a row
// to our page that says so); a load another took the place of, a redirect to another site and
// another site's failure do not.
TEST_F(StandInRoads, AFailedLoadOfTheChatGoesBackToTheConnectionPage) {
  StandInFolder folder("failed-loads");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  const std::string splash = "obrin://localhost/index.html";
  auto back = [&] { return folder.count({"navigate", id, splash}); };
  auto given_up = [&] { return folder.count({"navigate", id, "obrin://localhost/trouble.html?unreachable"}); };

  const struct {
    const char* what;
    std::vector<std::string> command;
    std::size_t back, given_up;  // the navigations of the window after it
  } cases[] = {
      {"another load took its place",
       {"failed-navigation", id, "https://chat.example/", std::to_string(OPERATION_CANCELED)},
       0,
       0},
      {"a redirect to another site",
       {"redirect", id, "https://chat.example/", "https://sso.other.example/login"},
       0,
       0},
      {"the server refused the connection",
       {"failed-navigation", id, "https://chat.example/", std::to_string(CANNOT_CONNECT)},
       1,
       0},
      {"the name was not found", {"failed-navigation", id, "https://chat.example/channels/1", "13"}, 1, 0},
      {"a time-out, the third", {"failed-navigation", id, "https://chat.example/", "7"}, 0, 1},
  };
  for (const auto& c : cases) {
    const auto back_before = back(), given_up_before = given_up();
    fire(pid, c.command);
    // A round trip through the event loop: what the failure asked for is in the record by then.
    fire(pid, {"navigation", id, "https://chat.example/channels/1"});
    EXPECT_TRUE(wait_until([&] {
      return back() >= back_before + c.back && given_up() >= given_up_before + c.given_up;
    })) << c.what;
    EXPECT_EQ(back(), back_before + c.back) << c.what;
    EXPECT_EQ(given_up(), given_up_before + c.given_up) << c.what;
  }
  quit(*program);
}

// A refused certificate of the chat server is never let through: the request is cancelled and the
// window shows our page naming the server and the reason.
TEST_F(StandInRoads, ARefusedCertificateIsCancelledAndOurPageNamesTheServerAndWhy) {
  StandInFolder folder("certificates");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  const struct {
    int status;
    const char* reason;
  } cases[] = {{1, "wrong-name"}, {2, "expired"}, {4, "revoked"}, {5, "untrusted-issuer"}};
  for (const auto& c : cases) {
    // Let through, the chat would be there: nothing more to wait for.
    ASSERT_EQ(fire(pid, {"certificate-error", id, "https://chat.example/", std::to_string(c.status)}), 2) << c.reason;
    const std::string page =
        std::string("obrin://localhost/trouble.html?certificate=") + c.reason + "&host=chat.example";
    ASSERT_TRUE(folder.wait_for({"navigate", id, page})) << c.reason;
    EXPECT_TRUE(folder.wait_for({"navigation-starting", id, page, "allowed"})) << c.reason;
  }
  EXPECT_EQ(folder.count({"certificate-error"}),
            folder.count({"certificate-error", id, "https://chat.example/", "cancel"}));
  quit(*program);
}

// The context menu is the program's own, with the same items and Russian texts as on Linux,
// whatever the runtime offers; a chosen item is the runtime's command, or the program's own act.
TEST_F(StandInRoads, TheContextMenuIsTheProgramsOwnInRussian) {
  StandInFolder folder("context-menu");
  auto [program, pid, main, id] = start_with_main_window(folder, L"--server=https://chat.example/");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(fire(pid, {"navigation", id, "https://chat.example/channels/1"}), 1);

  // The menu shown after the request, read and closed; empty when none came.
  auto shown_menu = [&](const std::vector<std::string>& request) {
    const auto ended = folder.count({"context-menu-command", id});
    EXPECT_EQ(fire(pid, request), 2) << "the runtime's own menu never shows";
    LRESULT reading = 0;
    wait_until([&] {
      reading = fire(pid, {"menu"});
      return reading != 0 || folder.count({"context-menu-command", id}) > ended;
    });
    std::vector<std::string> items;
    for (const auto& line : folder.records())
      if (line.size() == 7 && line[0] == "menu-item" && line[1] == std::to_string(pid) + "." + std::to_string(reading))
        items.push_back(line[4] == "separator" ? "-" : line[3]);
    EXPECT_TRUE(wait_until([&] { return folder.count({"context-menu-command", id}) > ended; }));
    return items;
  };
  const struct {
    const char* where;
    const char* offered;
    const char* target;
    std::vector<std::string> shown;
  } cases[] = {
      {"the page",
       "back,forward,reload,-,saveAs,print,createQrCode,share,-,selectAll,viewPageSource,inspectElement",
       "",
       {"Выделить всё"}},
      {"the page, nothing of ours to offer", "back,forward,reload,-,saveAs,print,inspectElement", "", {}},
      {"a selection",
       "copy,copyLinkToHighlight,searchWebFor,print,-,selectAll,inspectElement",
       "selection",
       {"Копировать", "Выделить всё"}},
      {"a misspelt word in the message box",
       "spellCheck=привет,spellCheck=приветы,addToDictionary,-,undo,redo,-,cut,copy,paste,pasteAndMatchStyle,selectAll,"
       "-,emoji,-,inspectElement",
       "editable",
       {"привет", "приветы", "Добавить в словарь", "-", "Вставить", "Выделить всё"}},
      {"a link",
       "openLinkInNewWindow,saveLinkAs,copyLinkLocation,-,inspectElement",
       "link=https://chat.example/channels/2",
       {"Открыть ссылку в браузере", "Копировать адрес ссылки"}},
      {"a link of another kind",
       "copyLinkLocation,-,inspectElement",
       "link=javascript:alert(1)",
       {"Копировать адрес ссылки"}},
      {"an image",
       "openImageInNewWindow,saveImageAs,copyImage,copyImageLocation,-,webCapture,-,inspectElement",
       "image|source=https://chat.example/files/cat.png",
       {"Копировать изображение", "Сохранить изображение как…", "Копировать адрес изображения"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_menu({"context-menu", id, c.offered, c.target}), c.shown) << c.where;

  // The user picks an item with the keys, as in any menu: the position'th item (from 0).
  auto pick = [&](const std::vector<std::string>& request, int position) {
    const auto ended = folder.count({"context-menu-command", id});
    EXPECT_EQ(fire(pid, request), 2);
    HWND popup = nullptr;
    EXPECT_TRUE(wait_until([&] { return (popup = window_of(pid, L"#32768")) != nullptr && IsWindowVisible(popup); }));
    for (int i = 0; i <= position; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(wait_until([&] { return folder.count({"context-menu-command", id}) > ended; }));
  };
  pick({"context-menu", id, "copy,selectAll", "selection"}, 0);
  EXPECT_EQ(folder.count({"context-menu-command", id, "copy"}), 1u) << "the runtime's own copy";
  pick({"context-menu", id, "copyLinkLocation", "link=https://chat.example/channels/2"}, 0);
  EXPECT_TRUE(folder.wait_for({"opened", "https://chat.example/channels/2"})) << "handed to the browser";

  // "Сохранить изображение как…" asks where first; the runtime's own download of the image then
  // goes to the file chosen, under no rule of the page's downloads.
  const std::string image = "https://cdn.other.example/cat.png";
  const auto saving = [&] {
    return fire(pid, {"context-menu", id, "saveImageAs,copyImage,copyImageLocation", "image|source=" + image});
  };
  const auto ended = folder.count({"context-menu-command", id});
  EXPECT_EQ(saving(), 2);
  HWND popup = nullptr;
  ASSERT_TRUE(wait_until([&] { return (popup = window_of(pid, L"#32768")) != nullptr && IsWindowVisible(popup); }));
  for (int i = 0; i < 2; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  HWND dialog = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (dialog = window_of(pid, L"#32770", L"Сохранить изображение как")) != nullptr; }));
  const std::wstring target = (downloads_ / L"кот.png").wstring();
  constexpr int FILE_NAME_FIELD = 1152;
  SendMessageW(GetDlgItem(dialog, FILE_NAME_FIELD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_until([&] { return folder.count({"context-menu-command", id}) > ended; }));
  EXPECT_EQ(folder.count({"context-menu-command", id, "saveImageAs"}), 1u);
  const LRESULT saved = fire(pid, {"download", id, image, "cat.png", "3", "link", "0"});
  ASSERT_GT(saved, 10) << "the user asked for it: no rule of the page's downloads";
  EXPECT_EQ(fire(pid, {"download-bytes", id, std::to_string(saved - 10), "3"}), 1);
  EXPECT_EQ(fire(pid, {"download-end", id, std::to_string(saved - 10), "completed"}), 1);
  EXPECT_EQ(read_text_file(target), "xxx");
  quit(*program);
}

}  // namespace
}  // namespace obrin::windows
