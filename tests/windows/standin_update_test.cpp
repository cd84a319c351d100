// The update road of obrin.exe under Wine, through the stand-in web view runtime: the test build
// obrin-update-test finds update 0.2.0 on its loopback HTTPS update server (loopback-servers.mjs,
// with the run's certificate authority trusted by the Wine prefix), opens the prompt, and the
// prompt's page starts the downloaded installer (the recording one) with the shipped NSIS
// command line; the program ends with 0. Host commands are taken from the prompt's own page only.
// A package whose signature does not fit never gets near the installer.
#include <gtest/gtest.h>

#include <chrono>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace fs = std::filesystem;

// The fixtures of make-update-road-fixtures; served/ is what the update server gives out.
fs::path road() { return build_machine_path(OBRIN_UPDATE_ROAD); }

// Serves this manifest as the update server's latest.json.
void serve_manifest(const char* name) {
  const fs::path served = road() / L"served" / L"download" / L"latest.json";
  fs::remove(served);
  fs::copy_file(road() / name, served);
}

// The program's temporary folder (TMP), fresh for each test, where an update's folder appears.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& name) : folder_(obrin::test::isolated_home() / ("tmp-" + name)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  const fs::path& path() const { return folder_; }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path());
    return found;
  }

 private:
  fs::path folder_;
};

// Starts the program with TMP set to the folder (the child takes the environment as it is then).
std::unique_ptr<Program> start_with_temp(const StandInFolder& folder, const TemporaryFolder& temp,
                                         const std::wstring& arguments) {
  wchar_t kept[MAX_PATH + 1] = {};
  const bool had = GetEnvironmentVariableW(L"TMP", kept, MAX_PATH + 1) > 0;
  SetEnvironmentVariableW(L"TMP", temp.path().c_str());
  auto program = folder.start(arguments);
  SetEnvironmentVariableW(L"TMP", had ? kept : nullptr);
  return program;
}

class StandInUpdate : public ProgramSuite<> {
 protected:
  // Waits for the prompt, which the first periodic check (15 s after the start) opens, and for its
  // page served from inside the program.
  static HWND wait_for_prompt(const StandInFolder& folder, Program& program) {
    HWND prompt = nullptr;
    EXPECT_TRUE(wait_until([&] { return (prompt = update_window_of(program.pid())) != nullptr; }, 120s)) << "no prompt";
    if (prompt) {
      EXPECT_TRUE(folder.wait_for({"resource", id_of(prompt), "obrin://localhost/update.html", "200"}));
    }
    return prompt;
  }
};

TEST_F(StandInUpdate, AnUpdateFoundAtStartIsInstalledFromThePromptAndTheProgramEndsWithZero) {
  serve_manifest("good.json");
  TemporaryFolder temp("install");
  StandInFolder folder("update-install");
  auto program = start_with_temp(folder, temp, L"--autostart --server=http://127.0.0.1:47810/");
  ASSERT_TRUE(program->started());
  HWND prompt = wait_for_prompt(folder, *program);
  ASSERT_NE(prompt, nullptr) << program->output();
  const std::string id = id_of(prompt);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(prompt) != FALSE; })) << "the prompt shows also at --autostart";
  const auto script = folder.find({"script", id});
  ASSERT_TRUE(script && script->size() == 3);
  EXPECT_NE((*script)[2].find("window.__OBRIN_UPDATE__ = "
                              "{\"current\":\"0.1.3\",\"notes\":\"Что нового:\\nбыстрее\",\"version\":\"0.2.0\"};"),
            std::string::npos)
      << (*script)[2];
  EXPECT_TRUE(temp.entries().empty()) << "nothing is written before the user agrees";

  // "Обновить сейчас", as the prompt's page sends it.
  EXPECT_EQ(fire(program->pid(), {"message", id, "obrin://localhost/update.html", "update_install"}), 1);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0)) << program->output();

  const auto folders = temp.entries();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(narrow(folders[0].filename().wstring()).starts_with("OBRIN-0.2.0-updater-"));
  const fs::path installer = folders[0] / L"OBRIN-0.2.0-installer.exe";
  EXPECT_EQ(read_text_file(installer), read_text_file(road() / L"served" / L"download" / L"obrin-setup.exe"))
      << "the downloaded, checked bytes";
  const fs::path record = installer.native() + L".args";
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }, 60s)) << "the installer was started";
  const std::string line = read_text_file(record);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(widen(line).c_str(), &count);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(argv[i]));
  LocalFree(argv);
  // Progress only, an update, the program started again with its own arguments.
  EXPECT_EQ(arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--autostart",
                                                 "--server=http://127.0.0.1:47810/"}))
      << line;
  EXPECT_TRUE(line.ends_with(" /P /UPDATE /R /ARGS --autostart \"--server=http://127.0.0.1:47810/\"")) << line;
}

// The two host commands are the prompt's: a page of the chat's origin, another of our pages, a
// document that is not the prompt's, and the main window reach neither, also with an update
// pending; the prompt's own page reaches both.
TEST_F(StandInUpdate, HostCommandsAreTakenOnlyFromThePromptsOwnPage) {
  serve_manifest("good.json");
  TemporaryFolder temp("commands");
  StandInFolder folder("update-commands");
  auto program = start_with_temp(folder, temp, L"");
  ASSERT_TRUE(program->started());
  const DWORD pid = program->pid();
  HWND prompt = wait_for_prompt(folder, *program);
  ASSERT_NE(prompt, nullptr) << program->output();
  HWND main = main_window_of(pid);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(wait_until([&] { return IsWindowVisible(prompt) != FALSE; }));

  const struct {
    HWND window;
    const char* source;
    LRESULT delivered;  // 1 the window's handlers heard it, 2 the window takes no messages
  } refused[] = {
      {prompt, "http://127.0.0.1:47810/", 1},
      {prompt, "http://127.0.0.1:47810/update.html", 1},
      {prompt, "obrin://localhost/index.html", 1},
      {prompt, "obrin://elsewhere/update.html", 1},
      {prompt, "obrin://localhost/update.html/index.html", 1},
      {prompt, "about:blank", 1},
      {main, "obrin://localhost/update.html", 2},
      {main, "http://127.0.0.1:47810/", 2},
  };
  for (const auto& c : refused) {
    for (const char* command : {"update_install", "update_later"}) {
      SCOPED_TRACE(std::string(c.window == main ? "main " : "prompt ") + c.source + " " + command);
      EXPECT_EQ(fire(pid, {"message", id_of(c.window), c.source, command}), c.delivered);
      // Both commands act before the message is answered: a refused one has changed nothing.
      EXPECT_EQ(update_window_of(pid), prompt);
      EXPECT_TRUE(IsWindowVisible(prompt));
      EXPECT_TRUE(temp.entries().empty()) << "no installer was written";
      EXPECT_EQ(program->wait(0), std::nullopt);
    }
  }

  // "Позже" from the prompt's page closes it; the tray's item, now the update's, brings it back.
  const auto menu = open_tray_menu(folder, pid);
  ASSERT_EQ(menu.size(), 8u);
  EXPECT_EQ(menu[static_cast<std::size_t>(TrayItem::update)].text, "Установить обновление 0.2.0");
  EXPECT_EQ(fire(pid, {"message", id_of(prompt), "obrin://localhost/update.html", "update_later"}), 1);
  EXPECT_TRUE(wait_until([&] { return update_window_of(pid) == nullptr; }));
  EXPECT_EQ(program->wait(0), std::nullopt);
  choose(tray_window_of(pid), TrayItem::update);
  HWND again = nullptr;
  ASSERT_TRUE(wait_until([&] { return (again = update_window_of(pid)) != nullptr; }, 60s));
  ASSERT_TRUE(folder.wait_for({"resource", id_of(again), "obrin://localhost/update.html", "200"}));

  EXPECT_EQ(fire(pid, {"message", id_of(again), "obrin://localhost/update.html", "update_install"}), 1);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0)) << program->output();
  EXPECT_EQ(temp.entries().size(), 1u);
}

// An installation that fails (here its folder cannot be made: the temporary folder is missing)
// closes the prompt and says why in Russian; the program goes on with the update pending, and
// the tray's item brings the prompt back.
TEST_F(StandInUpdate, AFailedInstallationClosesThePromptSaysWhyAndKeepsTheUpdate) {
  serve_manifest("good.json");
  TemporaryFolder temp("missing");
  const fs::path missing = temp.path() / L"gone";
  StandInFolder folder("update-install-fails");
  wchar_t kept[MAX_PATH + 1] = {};
  const bool had = GetEnvironmentVariableW(L"TMP", kept, MAX_PATH + 1) > 0;
  SetEnvironmentVariableW(L"TMP", missing.c_str());
  auto program = folder.start(L"");
  SetEnvironmentVariableW(L"TMP", had ? kept : nullptr);
  ASSERT_TRUE(program->started());
  const DWORD pid = program->pid();
  HWND prompt = wait_for_prompt(folder, *program);
  ASSERT_NE(prompt, nullptr) << program->output();

  EXPECT_EQ(fire(pid, {"message", id_of(prompt), "obrin://localhost/update.html", "update_install"}), 1);
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = message_box_of(pid)) != nullptr; }, 60s)) << program->output();
  const std::string text = dialog_text(box);
  EXPECT_TRUE(text.starts_with("Не удалось установить обновление: could not create a temporary folder in ")) << text;
  EXPECT_EQ(update_window_of(pid), nullptr) << "the prompt is closed";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program->wait(0), std::nullopt) << "the program goes on";
  EXPECT_FALSE(fs::exists(missing));

  choose(tray_window_of(pid), TrayItem::update);  // "Установить обновление 0.2.0"
  EXPECT_TRUE(wait_until([&] { return update_window_of(pid) != nullptr; }, 60s)) << "the update is still pending";
  choose(tray_window_of(pid), TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
}

// The signature does not fit the served installer: the check refuses the update, so there is no
// prompt and nothing to install; the user who asked through the tray reads why, in Russian.
TEST_F(StandInUpdate, AnInstallerWhoseSignatureDoesNotFitIsNeverStarted) {
  serve_manifest("wrong-signature.json");
  TemporaryFolder temp("wrong-signature");
  StandInFolder folder("update-wrong-signature");
  auto program = start_with_temp(folder, temp, L"");
  ASSERT_TRUE(program->started());
  const DWORD pid = program->pid();
  HWND tray = nullptr;
  ASSERT_TRUE(wait_until([&] { return (tray = tray_window_of(pid)) != nullptr; }, 60s)) << program->output();

  choose(tray, TrayItem::update);  // "Проверить обновления"
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = message_box_of(pid)) != nullptr; }, 120s)) << program->output();
  EXPECT_EQ(dialog_text(box), "Не удалось проверить обновления: The signature verification failed");
  EXPECT_EQ(update_window_of(pid), nullptr) << "no prompt";
  EXPECT_TRUE(temp.entries().empty()) << "nothing was written";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(wait_until([&] { return message_box_of(pid) == nullptr; }));
  EXPECT_EQ(program->wait(0), std::nullopt) << "the program goes on";
  EXPECT_EQ(update_window_of(pid), nullptr);

  choose(tray, TrayItem::quit);
  EXPECT_EQ(program->wait(60000), std::optional<DWORD>(0));
  EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
}  // namespace obrin::windows
