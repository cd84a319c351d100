#include "platform/linux/process_list.h"

#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "game/classifier.h"
#include "platform/linux/file_system_view.h"
#include "platform/linux/utf8_text.h"
#include "support/child_process.h"
#include "support/isolated_home.h"
#include "support/standin_script.h"
#include "support/wait_until.h"

namespace obrin::linux_desktop {
namespace {

using game::test::ChildProcess;
using test_support::wait_until;

TEST(WindowsFormPath, PutsNativePathsBehindZ) {
  EXPECT_EQ(windows_form_path("/home/u/.local/share/Steam/steamapps/common/Terraria/Terraria.bin.x86_64"),
            "Z:\\home\\u\\.local\\share\\Steam\\steamapps\\common\\Terraria\\Terraria.bin.x86_64");
  EXPECT_EQ(windows_form_path("/usr/bin/игра"), "Z:\\usr\\bin\\игра");
  EXPECT_EQ(windows_form_path("/opt/g\xff"
                              "ame"),
            "Z:\\opt\\g\xEF\xBF\xBD"
            "ame");
}

TEST(WineLoader, IsKnownByTheExecutableFileName) {
  for (const char* path : {"/usr/bin/wine", "/usr/lib/wine/wine64", "/usr/lib/wine/wine-preloader",
                           "/home/u/.steam/steamapps/common/Proton 9.0/files/bin/wine64-preloader"})
    EXPECT_TRUE(is_wine_loader(path)) << path;
  for (const char* path :
       {"/usr/bin/wineserver", "/usr/bin/winecfg", "/usr/bin/wine64.sh", "/opt/wine/game", "/usr/bin/Wine"})
    EXPECT_FALSE(is_wine_loader(path)) << path;
}

TEST(WineLoader, ProgramPathIsTheFirstOfTwoElementsThatIsAnAbsoluteWindowsPath) {
  using namespace std::string_literals;
  struct Case {
    std::string command_line;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Z:\\home\\u\\game.exe\0-windowed\0"s, "Z:\\home\\u\\game.exe"},
      {"C:\\Program Files\\Game\\game.exe\0"s, "C:\\Program Files\\Game\\game.exe"},
      {"c:\\windows\\system32\\explorer.exe\0/desktop\0"s, "c:\\windows\\system32\\explorer.exe"},
      {"wine\0C:\\Games\\game.exe\0"s, "C:\\Games\\game.exe"},
      {"Z:\\g\xff.exe\0"s, "Z:\\g\xEF\xBF\xBD.exe"},
      {"/usr/bin/wine64-preloader\0/usr/bin/wine64\0C:\\game.exe\0"s, std::nullopt},  // only two elements
      {"wine\0game.exe\0"s, std::nullopt},
      {"C:game.exe\0"s, std::nullopt},
      {"\\\\server\\share\\game.exe\0"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wine_program_path(c.command_line), c.expected) << c.command_line;
}

TEST(Utf8Text, ChecksAndRepairs) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"Мир 🎮", true, "Мир 🎮"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                                            // cut short: one replacement
      {"\xE2\x82"
       "b",
       false,
       "\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
  }
}

const ProcessEntry* find_process(const ProcessTable& table, pid_t pid) {
  for (const auto& entry : table.processes())
    if (entry.pid == static_cast<std::uint32_t>(pid)) return &entry;
  return nullptr;
}

void copy_program(const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file("/bin/sleep", to);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

void write_manifest(const std::filesystem::path& file, std::string_view installdir, std::string_view name) {
  std::ofstream(file) << "\"AppState\"\n{\n\t\"name\"\t\t\"" << name << "\"\n\t\"installdir\"\t\t\"" << installdir
                      << "\"\n}\n";
}

// Real processes started from programs under a temporary Steam library, one native and one
// that looks like a Wine loader running a game of that library.
TEST(ProcProcessTable, FindsNativeAndWineGamesAndDropsExitedProcesses) {
  const auto steamapps = obrin::test::isolated_home() / ".local/share/Steam Lib/steamapps";
  const auto native_game = steamapps / "common/Native Game/bin/native_game";
  const auto loader = obrin::test::isolated_home() / "proton/files/bin/wine64-preloader";
  copy_program(native_game);
  copy_program(loader);
  std::filesystem::create_directories(steamapps / "common/Proton Game");
  write_manifest(steamapps / "appmanifest_10.acf", "native game", "Native Game: Deluxe");
  write_manifest(steamapps / "appmanifest_20.acf", "Proton Game", "Игра под Proton");
  const auto windows_exe = windows_form_path((steamapps / "common/Proton Game/Game.exe").string());

  ChildProcess native(native_game.string(), {"native_game", "300"});
  ChildProcess wine(loader.string(), {windows_exe, "300"});
  ASSERT_GT(native.pid(), 0);
  ASSERT_GT(wine.pid(), 0);

  ProcProcessTable table;
  ASSERT_TRUE(wait_until([&] {
    table.refresh();
    const auto* a = find_process(table, native.pid());
    const auto* b = find_process(table, wine.pid());
    return a && a->path && a->path->ends_with("native_game") && b && b->path;
  })) << "children not seen in /proc";
  EXPECT_EQ(find_process(table, native.pid())->path, windows_form_path(native_game.string()));
  EXPECT_EQ(find_process(table, wine.pid())->path, windows_exe);
  EXPECT_EQ(find_process(table, getpid())->path,
            windows_form_path(std::filesystem::read_symlink("/proc/self/exe").string()));

  LinuxFileSystemView files;
  game::ManifestCache cache;
  auto native_result = game::classify_process(static_cast<std::uint32_t>(native.pid()),
                                              find_process(table, native.pid())->path, cache, files);
  auto wine_result = game::classify_process(static_cast<std::uint32_t>(wine.pid()),
                                            find_process(table, wine.pid())->path, cache, files);
  ASSERT_TRUE(native_result);
  ASSERT_TRUE(wine_result);
  EXPECT_EQ(native_result->name, "Native Game: Deluxe");
  EXPECT_EQ(wine_result->name, "Игра под Proton");

  const auto gone = native.pid();
  native.kill_and_reap();
  ASSERT_TRUE(wait_until([&] {
    table.refresh();
    return find_process(table, gone) == nullptr;
  }));
  EXPECT_NE(find_process(table, wine.pid()), nullptr);
}

TEST(ProcProcessTable, AProcessWhoseExecutableCantBeReadHasNoPath) {
  const auto program = obrin::test::isolated_home() / "zombie/ends_early";
  copy_program(program);
  ChildProcess child(program.string(), {"ends_early", "300"});
  ASSERT_GT(child.pid(), 0);
  // Let it exec first, so that the zombie is of the copied program.
  ASSERT_TRUE(wait_until([&] {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(child.pid()) + "/exe", error) == program;
  }));
  child.kill_and_leave_zombie();

  ProcProcessTable table;  // a fresh table meets the zombie for the first time
  table.refresh();
  const auto* entry = find_process(table, child.pid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, std::nullopt);
}

// A process with no executable (here a zombie; kernel threads alike) is not asked again while
// its /proc folder is the same; a new process given the same id (clone3 with a chosen id, which
// needs CAP_SYS_ADMIN) has a new folder and is read at once.
TEST(ProcProcessTable, ANewProcessUnderTheIdOfAZombieIsRead) {
  const auto game = obrin::test::isolated_home() / "reused/Steam/steamapps/common/Reused/game";
  copy_program(game);
  ChildProcess zombie("/bin/sleep", {"sleep", "300"});
  ASSERT_GT(zombie.pid(), 0);
  zombie.kill_and_leave_zombie();
  const pid_t pid = zombie.pid();

  ProcProcessTable table;
  table.refresh();
  ASSERT_NE(find_process(table, pid), nullptr);
  EXPECT_EQ(find_process(table, pid)->path, std::nullopt);
  zombie.kill_and_reap();

  // The same id again, this time running the game; no refresh in between.
  pid_t wanted = pid;
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
  args.set_tid_size = 1;
  const std::string program = game.string();
  char* const argv[] = {const_cast<char*>("game"), const_cast<char*>("300"), nullptr};
  const long child = syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    execv(program.c_str(), argv);
    _exit(127);
  }
  if (child < 0) GTEST_SKIP() << "can't choose a process id here: " << std::strerror(errno);
  ASSERT_EQ(child, pid);
  const auto end_child = [&] {
    kill(static_cast<pid_t>(child), SIGKILL);
    waitpid(static_cast<pid_t>(child), nullptr, 0);
  };
  const bool read = wait_until([&] {
    table.refresh();
    const auto* entry = find_process(table, pid);
    return entry && entry->path == windows_form_path(program);
  });
  end_child();
  EXPECT_TRUE(read) << "the new process under the zombie's id was taken for the zombie";
}

// A Wine loader that does not show its Windows program yet is asked again at the next refresh:
// here a shell named like a loader waits for a signal file, then replaces itself with a loader
// whose first element is the Windows path, under the same process id.
TEST(ProcProcessTable, AStartingWineLoaderIsLookedAtAgain) {
  const auto dir = obrin::test::isolated_home() / "wine-again";
  const auto shell = dir / "wine";
  const auto preloader = dir / "wine64-preloader";
  const auto go = dir / "go";
  copy_program(preloader);
  std::filesystem::copy_file("/bin/bash", shell);
  const std::string windows_exe = "Z:\\games\\Late Start\\late.exe";
  ChildProcess child(shell.string(), {"wine", "-c",
                                      test_support::shell_wait_for_file(go, "0.01") + "; exec -a '" + windows_exe +
                                          "' '" + preloader.string() + "' 300"});
  ASSERT_GT(child.pid(), 0);

  ProcProcessTable table;
  table.refresh();
  const auto* entry = find_process(table, child.pid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, std::nullopt);  // "wine -c ...": no Windows program yet

  std::ofstream(go).put('\n');
  ASSERT_TRUE(wait_until([&] {
    table.refresh();
    const auto* now = find_process(table, child.pid());
    return now && now->path == windows_exe;
  }));
}

// A process that replaces itself (exec) after the table first met it gets its new path at the
// next refresh: a launch script or wrapper that ends in the game, and a Wine loader that
// starts over as the same loader for another program (as a reused process id may). Each child
// waits for a signal file, so the first refresh surely sees it before its exec.
TEST(ProcProcessTable, NoticesAProcessThatReplacesItself) {
  const auto dir = obrin::test::isolated_home() / "exec";
  const auto game = dir / "Steam/steamapps/common/Exec Game/bin/game.x86_64";
  const auto preloader = dir / "proton/bin/wine64-preloader";
  copy_program(game);
  std::filesystem::create_directories(preloader.parent_path());
  std::filesystem::copy_file("/bin/bash", preloader);
  const auto bash = std::filesystem::canonical("/bin/bash").string();
  ASSERT_EQ(mkfifo((dir / "never").c_str(), 0600), 0);
  const auto wait_then = [&](const std::filesystem::path& go, const std::string& command) {
    return test_support::shell_wait_for_file(go, "0.01") + "; " + command;
  };

  struct Case {
    std::string what;
    std::string program;
    std::vector<std::string> arguments;  // the first one included
    std::filesystem::path go;
    std::optional<std::string> before, after;
  };
  const auto go = [&](const char* name) { return dir / name; };
  const std::vector<Case> cases = {
      {"a launch script that ends in exec",
       bash,
       {"start.sh", "-c", wait_then(go("script"), "exec '" + game.string() + "' 300")},
       go("script"),
       windows_form_path(bash),
       windows_form_path(game.string())},
      {"a wrapper that runs the game through env",
       bash,
       {"gamemoderun", "-c", wait_then(go("env"), "exec env '" + game.string() + "' 300")},
       go("env"),
       windows_form_path(bash),
       windows_form_path(game.string())},
      {"the same Wine loader started over for another program",
       preloader.string(),
       // It then waits in the shell itself (opening a FIFO that nobody writes), so that no
       // child outlives it when the test ends.
       {"Z:\\games\\First\\first.exe", "-c",
        wait_then(go("wine"), "exec -a 'Z:\\games\\Second\\second.exe' '" + preloader.string() +
                                  "' -c 'read line < \"" + (dir / "never").string() + "\"'")},
       go("wine"),
       "Z:\\games\\First\\first.exe",
       "Z:\\games\\Second\\second.exe"},
  };
  for (const auto& c : cases) {
    ChildProcess child(c.program, c.arguments);
    ASSERT_GT(child.pid(), 0) << c.what;
    ProcProcessTable table;
    ASSERT_TRUE(wait_until([&] {
      table.refresh();
      const auto* entry = find_process(table, child.pid());
      return entry && entry->path == c.before;
    })) << c.what
        << ": not seen before its exec";

    std::ofstream(c.go).put('\n');
    EXPECT_TRUE(wait_until([&] {
      table.refresh();
      const auto* entry = find_process(table, child.pid());
      return entry && entry->path == c.after;
    })) << c.what
        << ": the table kept the path it read before the exec";
  }
}

}  // namespace
}  // namespace obrin::linux_desktop
