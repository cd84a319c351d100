// The process list finds a running process by its full Windows path, and the classifier names a
// game run from a Steam library in the tests' Wine prefix.
#include "platform/windows/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "child.h"
#include "game/classifier.h"
#include "platform/windows/file_system_view.h"
#include "platform/windows/foreground.h"
#include "platform/windows/game_sources.h"
#include "platform/windows/wide_text.h"
#include "support/isolated_home.h"

namespace obrin::windows {
namespace {

using test::Child;
using test::StopEvent;

// Runs the process table, the classifier, the file view and the foreground query against live
// Windows calls, with one table fed by a scripted path reader. Tests refresh a table first and
// then look up a process here by its id. The entry comes back as a copy, or as nullopt when the id
// is not listed.
std::optional<ProcessEntry> find(const ProcessTable& table, DWORD pid) {
  for (const auto& entry : table.processes())
    if (entry.pid == pid) return entry;
  return std::nullopt;
}

// A path that could not be read is asked again at the next refresh; one that was read is kept.
TEST(SnapshotProcessTable, APathThatCouldNotBeReadIsReadAgain) {
  const DWORD own = GetCurrentProcessId();
  int asked = 0;
  SnapshotProcessTable table([&](std::uint32_t pid) -> std::optional<std::string> {
    if (pid != own) return std::nullopt;
    // The first call for this process fails and later ones give the path. A third call would give
    // the same path, so only the counter can show that a needless read took place.
    return ++asked == 1 ? std::nullopt : std::optional<std::string>("C:\\Games\\game.exe");
  });
  table.refresh();
  // The process must be listed even while its path is unknown; the next line also dereferences the
  // entry.
  ASSERT_TRUE(find(table, own));
  EXPECT_FALSE(find(table, own)->path);
  table.refresh();
  EXPECT_EQ(find(table, own)->path, std::optional<std::string>("C:\\Games\\game.exe"));
  table.refresh();
  EXPECT_EQ(asked, 2) << "a path once read is kept";
}

TEST(SnapshotProcessTable, TheClassifierNamesAGameInASteamLibrary) {
  // <home>\Steam\steamapps\common\Star Game\stargame.exe with its manifest beside "common".
  const auto library = obrin::test::isolated_home() / "Steam" / "steamapps";
  const auto game_folder = library / "common" / "Star Game";
  std::filesystem::create_directories(game_folder);
  const auto game = game_folder / "stargame.exe";
  // The helper is copied under the game's name so that the running process has a path inside the
  // library.
  std::filesystem::copy_file(test::helper_path(), game);
  // The unnamed stream closes at the end of the statement, so the manifest is on disk before the
  // classifier looks for it.
  std::ofstream(library / "appmanifest_4242.acf") << "\"AppState\"\n{\n\t\"name\"\t\t\"Звёздная игра\"\n"
                                                     "\t\"installdir\"\t\t\"Star Game\"\n}\n";

  // Declared before the child, so it is destroyed after it.
  StopEvent stop(test::unique_name("obrin-wait"));
  Child child(game, L"wait " + widen(stop.name()));
  ASSERT_TRUE(child.started());
  auto sources = windows_game_sources();
  auto table = sources.make_process_table();
  table->refresh();
  auto entry = find(*table, child.pid());
  ASSERT_TRUE(entry && entry->path);
  game::ManifestCache cache;
  auto candidate = game::classify_process(entry->pid, entry->path, cache, *sources.file_system);
  ASSERT_TRUE(candidate) << *entry->path;
  // The name can only come from the manifest: the folder is "Star Game" and the file
  // "stargame.exe".
  EXPECT_EQ(candidate->name, "Звёздная игра");
}

TEST(Win32FileSystemView, ListsAndReads) {
  const auto folder = obrin::test::isolated_home() / "view";
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "ok.txt") << "привет";
  std::ofstream(folder / "bad.txt") << "\xff\xfe";
  Win32FileSystemView view;
  const std::string base = narrow(folder.wstring());
  auto names = view.list_directory(base);
  ASSERT_TRUE(names);
  // Sorted because the test does not rely on the order of the listing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"bad.txt", "ok.txt", "sub"}));
  EXPECT_EQ(view.read_text_file(base + "\\ok.txt"), Result<std::string>("привет"));
  // The bytes FF FE are not valid UTF-8, so the read must fail rather than return them.
  EXPECT_FALSE(view.read_text_file(base + "\\bad.txt"));
  EXPECT_FALSE(view.read_text_file(base + "\\missing.txt"));
  EXPECT_FALSE(view.list_directory(base + "\\missing"));
}

TEST(ForegroundProcess, AWindowBroughtToTheFrontNamesItsProcess) {
  // STATIC is a class the system registers itself, so no window class has to be set up.
  HWND window = CreateWindowExW(0, L"STATIC", L"obrin foreground test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  // The window belongs to this thread, so its messages are pumped on each try while waiting for
  // the foreground change.
  EXPECT_TRUE(test::wait_until([&] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return foreground_pid() == GetCurrentProcessId();
  }));
  DestroyWindow(window);
}

}  // namespace
}  // namespace obrin::windows
