// The installer under Wine, in the tests' own prefix: a silent install and what it leaves (files,
// Start menu shortcut, uninstall entry), an update over a running copy started with the program's
// own installer command line, the uninstaller, and the web view runtime check. Wine has no web
// view runtime: the tests that need the installation to go on write the runtime's registry value
// themselves, which is exactly what the installer reads.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/process_list.h"
#include "platform/windows/wide_text.h"
#include "support/isolated_home.h"
#include "update/installer_command.h"
#include "windows/child.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::StopEvent;
using test::wait_until;
namespace fs = std::filesystem;

constexpr wchar_t WEBVIEW2_CLIENT[] = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t UNINSTALL_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\chat.obrin.client";
constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr DWORD RUN_LIMIT_MS = 120000;  // an installer run; each takes seconds
// The installer's status when the web view runtime is missing or older than the program needs.
constexpr DWORD NO_RUNTIME_STATUS = 3;

// The four places where the runtime's version may be registered.
struct RuntimePlace {
  HKEY root;
  std::wstring key;
  const char* name;
};
const RuntimePlace RUNTIME_PLACES[] = {
    {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\WOW6432Node\\") + WEBVIEW2_CLIENT, "HKLM WOW6432Node"},
    {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\") + WEBVIEW2_CLIENT, "HKLM"},
    {HKEY_CURRENT_USER, std::wstring(L"Software\\WOW6432Node\\") + WEBVIEW2_CLIENT, "HKCU WOW6432Node"},
    {HKEY_CURRENT_USER, std::wstring(L"Software\\") + WEBVIEW2_CLIENT, "HKCU"},
};

void set_string(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr), ERROR_SUCCESS);
  RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, const std::wstring& name) {
  wchar_t value[2048];
  DWORD size = sizeof(value);
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(value);
}

bool key_exists(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

fs::path known_folder(int csidl) {
  wchar_t path[MAX_PATH];
  return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK ? fs::path(path) : fs::path();
}

fs::path install_folder() { return known_folder(CSIDL_LOCAL_APPDATA) / L"Programs" / L"OBRIN"; }
fs::path installed_program() { return install_folder() / L"obrin.exe"; }
fs::path shortcut() { return known_folder(CSIDL_PROGRAMS) / L"OBRIN.lnk"; }
fs::path roaming_settings_folder() { return known_folder(CSIDL_APPDATA) / L"chat.obrin.client"; }
fs::path beside_tests(const char* name) { return test::own_folder() / name; }

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string listing(const fs::path& folder) {
  std::string names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names += entry.path().filename().string() + " ";
  return names;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The processes whose executable is the given file, from the Windows process list.
std::vector<DWORD> processes_of(const fs::path& program) {
  SnapshotProcessTable table;
  table.refresh();
  std::vector<DWORD> found;
  for (const auto& entry : table.processes())
    if (entry.path && lower(*entry.path) == lower(narrow(program.wstring()))) found.push_back(entry.pid);
  return found;
}

// The target of a shell link.
std::wstring shortcut_target(const fs::path& link) {
  std::wstring target;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH];
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
      target = path;
    file->Release();
  }
  shell_link->Release();
  return target;
}

// What a stand-in program wrote about its start (standin.cpp).
struct Record {
  DWORD pid = 0;
  std::string edition, program, folder, lock;
  std::vector<std::string> arguments;
};

std::vector<Record> read_records(const fs::path& folder) {
  std::vector<Record> records;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != L".txt") continue;
    Record record;
    record.pid = static_cast<DWORD>(std::stoul(entry.path().stem().string()));
    std::istringstream in(bytes_of(entry.path()));
    std::getline(in, record.edition);
    std::getline(in, record.program);
    std::getline(in, record.folder);
    std::getline(in, record.lock);
    for (std::string line; std::getline(in, line);) record.arguments.push_back(line);
    records.push_back(record);
  }
  return records;
}

std::optional<Record> record_of(const fs::path& folder, const std::string& edition) {
  for (auto& record : read_records(folder))
    if (record.edition == edition) return record;
  return std::nullopt;
}

// A visible dialog window of the process, and the texts of its static controls.
struct Dialog {
  HWND window = nullptr;
  std::string text;
};

Dialog find_dialog(DWORD pid) {
  struct Search {
    DWORD pid;
    Dialog dialog;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64];
        if (owner != s->pid || !IsWindowVisible(window) || !GetClassNameW(window, name, 64) ||
            std::wstring(name) != L"#32770")
          return TRUE;
        s->dialog.window = window;
        EnumChildWindows(
            window,
            [](HWND child, LPARAM text) -> BOOL {
              wchar_t child_class[64];
              wchar_t content[2048];
              if (GetClassNameW(child, child_class, 64) && lstrcmpiW(child_class, L"Static") == 0 &&
                  GetWindowTextW(child, content, 2048) > 0)
                *reinterpret_cast<std::string*>(text) += narrow(content) + "\n";
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&s->dialog.text));
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.dialog;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    records_ = obrin::test::isolated_home() / ("records-" + std::to_string(++runs_));
    fs::create_directories(records_);
    SetEnvironmentVariableW(L"OBRIN_STANDIN_RECORDS", records_.c_str());
    stop_ = next_copies_stop();
    tidy();
  }

  void TearDown() override {
    stop_.reset();  // ends every stand-in
    EXPECT_TRUE(wait_until([] { return processes_of(installed_program()).empty(); }))
        << "a stand-in outlived its stop event";
    tidy();
    CoUninitialize();
  }

  // Stand-ins started from now on end when this event is set (when it goes); the ones started
  // before keep theirs.
  static std::unique_ptr<StopEvent> next_copies_stop() {
    auto stop = std::make_unique<StopEvent>(test::unique_name("obrin-standin-stop"));
    SetEnvironmentVariableW(L"OBRIN_STANDIN_STOP", widen(stop->name()).c_str());
    return stop;
  }

  // A prefix without an installed copy and without a web view runtime.
  static void tidy() {
    for (const auto& place : RUNTIME_PLACES) RegDeleteTreeW(place.root, place.key.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, UNINSTALL_KEY);
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
      RegDeleteValueW(run, L"OBRIN");
      RegCloseKey(run);
    }
    // Wine lets go of the files of an installer that has just ended a moment after its end.
    std::error_code error;
    wait_until(
        [&] {
          fs::remove_all(install_folder(), error);
          return !error;
        },
        10s);
    if (error) ADD_FAILURE() << "cannot remove " << install_folder() << ": " << error.message();
    fs::remove(shortcut(), error);
  }

  static void fake_runtime(const RuntimePlace& place = RUNTIME_PLACES[1],
                           const std::wstring& version = L"120.0.2210.91") {
    set_string(place.root, place.key, L"pv", version);
  }

  static std::optional<DWORD> run(const fs::path& program, const std::wstring& arguments) {
    Child child(program, arguments);
    if (!child.started()) return std::nullopt;
    return child.wait(RUN_LIMIT_MS);
  }

  static std::optional<DWORD> install(const char* installer, const std::wstring& arguments = L"/S") {
    return run(beside_tests(installer), arguments);
  }

  fs::path records_;
  std::unique_ptr<StopEvent> stop_;  // of the stand-ins started from now on
  static inline int runs_ = 0;
};

TEST_F(Installer, SilentInstallLeavesFilesShortcutAndUninstallEntryThatTheUninstallerRemoves) {
  fake_runtime();
  ASSERT_EQ(install(OBRIN_TEST_INSTALLER_NEW), 0u);

  const fs::path folder = install_folder();
  EXPECT_EQ(bytes_of(folder / L"obrin.exe"), bytes_of(beside_tests(OBRIN_TEST_STANDIN_NEW)));
  EXPECT_EQ(bytes_of(folder / L"WebView2Loader.dll"), bytes_of(beside_tests(OBRIN_TEST_LOADER)));
  EXPECT_TRUE(fs::is_regular_file(folder / L"uninstall.exe"));
  ASSERT_TRUE(fs::is_regular_file(shortcut()));
  EXPECT_EQ(lower(narrow(shortcut_target(shortcut()))), lower(narrow((folder / L"obrin.exe").wstring())));

  const std::wstring uninstaller = L"\"" + (folder / L"uninstall.exe").wstring() + L"\"";
  const struct {
    const wchar_t* name;
    std::optional<std::wstring> value;
  } values[] = {
      {L"DisplayName", L"OBRIN"},
      {L"DisplayVersion", widen(OBRIN_TEST_VERSION_NEW)},
      {L"Publisher", L"OBRIN"},
      {L"InstallLocation", folder.wstring()},
      {L"DisplayIcon", (folder / L"obrin.exe").wstring() + L",0"},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S"},
  };
  for (const auto& v : values)
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, UNINSTALL_KEY, v.name), v.value) << narrow(v.name);

  // The program's own autostart entry goes with it, in both hives, and so does the first start's
  // marker, so that a reinstall starts like a first install; the other settings stay.
  const std::wstring entry = L"\"" + (folder / L"obrin.exe").wstring() + L"\" --autostart";
  set_string(HKEY_CURRENT_USER, RUN_KEY, L"OBRIN", entry);
  set_string(HKEY_LOCAL_MACHINE, RUN_KEY, L"OBRIN", entry);
  const fs::path settings = roaming_settings_folder();
  fs::create_directories(settings);
  std::ofstream(settings / L"autostart-initialized").close();
  std::ofstream(settings / L"game-activity-off").close();
  // The uninstaller runs from a copy of itself in the temporary folder and does its work there.
  ASSERT_EQ(run(folder / L"uninstall.exe", L"/S"), 0u);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(folder) && !fs::exists(shortcut()); }, 60s))
      << "left behind: folder " << fs::exists(folder) << ", shortcut " << fs::exists(shortcut());
  EXPECT_TRUE(wait_until([] { return !key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY); }, 60s));
  EXPECT_TRUE(wait_until([] { return !read_string(HKEY_CURRENT_USER, RUN_KEY, L"OBRIN"); }, 60s));
  EXPECT_TRUE(wait_until([] { return !read_string(HKEY_LOCAL_MACHINE, RUN_KEY, L"OBRIN"); }, 60s));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(settings / L"autostart-initialized"); }, 60s));
  EXPECT_TRUE(fs::exists(settings / L"game-activity-off")) << "the user's settings stay";
  fs::remove_all(settings);
}

// Wine has none of it; each place on its own is enough, a missing or zero version is none.
TEST_F(Installer, WebViewRuntimeIsLookedForInEachPlaceItRegisters) {
  for (const auto& place : RUNTIME_PLACES) {
    SCOPED_TRACE(place.name);
    tidy();
    fake_runtime(place);
    EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW), 0u);
    EXPECT_TRUE(fs::is_regular_file(installed_program()));
  }
  const struct {
    const char* name;
    std::optional<std::wstring> version;
  } missing[] = {{"no runtime", std::nullopt}, {"empty version", L""}, {"version 0.0.0.0", L"0.0.0.0"}};
  for (const auto& c : missing) {
    SCOPED_TRACE(c.name);
    tidy();
    for (const auto& place : RUNTIME_PLACES)
      if (c.version) fake_runtime(place, *c.version);
    EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW), NO_RUNTIME_STATUS) << "a silent installer ends with its own status";
    EXPECT_FALSE(fs::exists(install_folder())) << listing(install_folder());
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY));
  }
}

// The program starts with no runtime older than the one the build names (the same number its
// start checks): an older one installs nothing. Of several places, the newest runtime counts.
TEST_F(Installer, ARuntimeOlderThanTheProgramNeedsInstallsNothing) {
  const std::wstring minimum = widen(OBRIN_TEST_WEBVIEW2_MINIMUM);
  const struct {
    std::vector<std::pair<const RuntimePlace*, std::wstring>> registered;
    DWORD status;
  } cases[] = {
      {{{&RUNTIME_PLACES[0], L"100.0.1185.36"}}, NO_RUNTIME_STATUS},
      {{{&RUNTIME_PLACES[3], L"110.0.1587.39"}}, NO_RUNTIME_STATUS},
      {{{&RUNTIME_PLACES[1], L"109.9.9999.99"}}, NO_RUNTIME_STATUS},
      {{{&RUNTIME_PLACES[1], L"99.0.1150.30"}}, NO_RUNTIME_STATUS},
      {{{&RUNTIME_PLACES[1], minimum}}, 0},
      {{{&RUNTIME_PLACES[2], L"110.0.1587.41"}}, 0},
      {{{&RUNTIME_PLACES[3], L"111.0.0.0"}}, 0},
      {{{&RUNTIME_PLACES[0], L"1000.0.0.0"}}, 0},
      {{{&RUNTIME_PLACES[0], L"100.0.1185.36"}, {&RUNTIME_PLACES[3], L"120.0.2210.91"}}, 0},
      {{{&RUNTIME_PLACES[0], L"120.0.2210.91"}, {&RUNTIME_PLACES[3], L"100.0.1185.36"}}, 0},
      {{{&RUNTIME_PLACES[1], L"0.0.0.0"}, {&RUNTIME_PLACES[2], L"100.0.1185.36"}}, NO_RUNTIME_STATUS},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& [place, version] : c.registered) name += std::string(place->name) + " " + narrow(version) + "; ";
    SCOPED_TRACE(name);
    tidy();
    for (const auto& [place, version] : c.registered) fake_runtime(*place, version);
    EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW), c.status);
    EXPECT_EQ(fs::is_regular_file(installed_program()), c.status == 0) << listing(install_folder());
    EXPECT_EQ(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY), c.status == 0);
  }
}

// The message names the runtime, the version the program needs and, for an old one, the version
// found.
TEST_F(Installer, WithoutAWebViewRuntimeNewEnoughTheInstallerSaysSoInRussian) {
  const std::string minimum = OBRIN_TEST_WEBVIEW2_MINIMUM;
  const struct {
    std::optional<std::wstring> version;
    std::string text;
  } cases[] = {
      {std::nullopt, "Для работы OBRIN нужна среда выполнения Microsoft Edge WebView2 Runtime версии " + minimum +
                         " или новее, а на этом компьютере она не установлена."},
      {L"100.0.1185.36", "Для работы OBRIN нужна среда выполнения Microsoft Edge WebView2 Runtime версии " + minimum +
                             " или новее, а на этом компьютере установлена версия 100.0.1185.36."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version ? narrow(*c.version) : "none");
    tidy();
    if (c.version) fake_runtime(RUNTIME_PLACES[1], *c.version);
    Child installer(beside_tests(OBRIN_TEST_INSTALLER_NEW), L"");
    ASSERT_TRUE(installer.started());
    Dialog dialog;
    ASSERT_TRUE(wait_until([&] { return (dialog = find_dialog(installer.pid())).window != nullptr; }, 60s))
        << "no message from the installer";
    EXPECT_NE(dialog.text.find(c.text), std::string::npos) << dialog.text;
    EXPECT_NE(dialog.text.find(c.version ? "Обновите WebView2 Runtime с сайта Microsoft"
                                         : "Установите WebView2 Runtime с сайта Microsoft"),
              std::string::npos)
        << dialog.text;
    PostMessageW(dialog.window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(installer.wait(60000), NO_RUNTIME_STATUS);
    EXPECT_FALSE(fs::exists(install_folder()));
  }
}

// The installer runs without administrator rights: a folder of the system given with /D is refused
// before anything is written, with the status of a cancelled install.
TEST_F(Installer, ASystemFolderIsNeverTheInstallFolder) {
  fake_runtime();
  wchar_t program_files[MAX_PATH] = {}, windows_folder[MAX_PATH] = {};
  ASSERT_TRUE(GetEnvironmentVariableW(L"ProgramFiles", program_files, MAX_PATH));
  ASSERT_TRUE(GetWindowsDirectoryW(windows_folder, MAX_PATH));
  for (const fs::path& folder :
       {fs::path(program_files) / L"OBRIN", fs::path(program_files), fs::path(windows_folder) / L"OBRIN"}) {
    SCOPED_TRACE(narrow(folder.wstring()));
    for (const wchar_t* file : {L"obrin.exe", L"WebView2Loader.dll", L"uninstall.exe"}) fs::remove(folder / file);
    EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW, L"/S /D=" + folder.wstring()), 2u);
    EXPECT_FALSE(fs::exists(folder / L"obrin.exe"));
    EXPECT_FALSE(fs::exists(folder / L"uninstall.exe"));
  }
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY));
  // A folder that only begins like one of the system's is the user's own.
  const fs::path own = fs::path(program_files).wstring() + L" of mine";
  EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW, L"/S /D=" + (own / L"OBRIN").wstring()), 0u);
  EXPECT_TRUE(fs::is_regular_file(own / L"OBRIN" / L"obrin.exe"));
  // Wine lets go of an ended installer's files a moment later.
  wait_until([&] {
    std::error_code error;
    fs::remove_all(own, error);
    return !error;
  });
}

TEST_F(Installer, PassiveInstallShowsProgressAndAsksNothing) {
  fake_runtime();
  ASSERT_EQ(install(OBRIN_TEST_INSTALLER_NEW, L"/P"), 0u);
  EXPECT_TRUE(fs::is_regular_file(installed_program()));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY));
  EXPECT_TRUE(processes_of(installed_program()).empty()) << "started without /R";
}

// The update road: the running program starts the new installer with its own command line
// (installer_command) and ends; the installer waits for it, replaces it and starts the new copy
// with the same arguments.
TEST_F(Installer, UpdateOverARunningCopyWaitsForItsEndThenReplacesAndRestartsIt) {
  const std::vector<std::string> cases[] = {
      {"--autostart"},
      {"--autostart", "--server=https://chat.example/комната 1", "", "C:\\my dir\\"},
      {},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    tidy();
    fake_runtime();
    ASSERT_EQ(install(OBRIN_TEST_INSTALLER_OLD), 0u);
    Child old_copy(installed_program(), L"", obrin::test::isolated_home());
    ASSERT_TRUE(old_copy.started());
    ASSERT_TRUE(wait_until([&] { return record_of(records_, "old").has_value(); }));

    update::InstallSettings settings;
    settings.install_mode = "quiet";
    settings.process_args = arguments;
    const auto command =
        update::installer_command(update::InstallerKind::nsis, beside_tests(OBRIN_TEST_INSTALLER_NEW), settings, {});
    ASSERT_TRUE(command.arguments.starts_with("/S /UPDATE /R /ARGS")) << command.arguments;
    auto old_copy_stop = std::exchange(stop_, next_copies_stop());
    Child installer(command.program, widen(command.arguments));
    ASSERT_TRUE(installer.started());

    // While the old copy runs, the installer must neither finish nor start a new copy. The
    // installer gets a few seconds to go wrong; a slow start can only hide a fault, not make one.
    EXPECT_FALSE(
        wait_until([&] { return installer.wait(0).has_value() || record_of(records_, "new").has_value(); }, 3s))
        << "the installer went on while the program it replaces was running";
    EXPECT_EQ(bytes_of(installed_program()), bytes_of(beside_tests(OBRIN_TEST_STANDIN_OLD)));
    old_copy_stop.reset();
    ASSERT_EQ(old_copy.wait(30000), 0u);

    EXPECT_EQ(installer.wait(RUN_LIMIT_MS), 0u);
    std::optional<Record> started;
    ASSERT_TRUE(wait_until([&] { return (started = record_of(records_, "new")).has_value(); }, 60s))
        << "the new copy did not start";
    EXPECT_EQ(started->arguments, arguments);
    EXPECT_EQ(lower(started->program), lower(narrow(installed_program().wstring())));
    EXPECT_EQ(lower(started->folder), lower(narrow(install_folder().wstring())));
    EXPECT_EQ(started->lock, "alone") << "the new copy started while the old one ran";
    const auto running = processes_of(installed_program());
    EXPECT_NE(std::find(running.begin(), running.end(), started->pid), running.end())
        << "the new copy is not in the process list";
    EXPECT_EQ(bytes_of(installed_program()), bytes_of(beside_tests(OBRIN_TEST_STANDIN_NEW)));
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), widen(OBRIN_TEST_VERSION_NEW));

    stop_ = next_copies_stop();  // ends the new copy
    EXPECT_TRUE(wait_until([] { return processes_of(installed_program()).empty(); }));
    for (const auto& entry : fs::directory_iterator(records_)) fs::remove(entry.path());
  }
}

// NSIS reads the installer's whole command line for its own switches before the installer reads
// its /ARGS: no restart argument may reach it as one (silent, another folder). A passive update
// stays passive, into its own folder, and the new copy gets every argument that could be passed.
// While a copy of the program holds its lock the installer waits, and a passive one shows its
// progress window meanwhile: the test holds the lock until it has seen that window.
TEST_F(Installer, RestartArgumentsNeverReachTheInstallerAsItsOwnSwitches) {
  const fs::path elsewhere = obrin::test::isolated_home() / L"elsewhere";
  const std::string other_folder = narrow(elsewhere.wstring());
  const struct {
    std::vector<std::string> arguments, restarted;
  } cases[] = {
      {{"x\" /S y"}, {}},
      {{"\" /S "}, {}},
      {{"/S x"}, {}},
      {{"--autostart", "\" /D=" + other_folder}, {"--autostart"}},
      {{"a\"b", "--server=https://chat.example/", "x\" /D=" + other_folder, "--autostart"},
       {"--server=https://chat.example/", "--autostart"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    tidy();
    fake_runtime();
    update::InstallSettings settings;
    settings.install_mode = "passive";
    settings.process_args = c.arguments;
    const auto command =
        update::installer_command(update::InstallerKind::nsis, beside_tests(OBRIN_TEST_INSTALLER_NEW), settings, {});
    ASSERT_TRUE(command.arguments.starts_with("/P /UPDATE /R /ARGS")) << command.arguments;

    HANDLE lock = CreateMutexW(nullptr, FALSE, L"" OBRIN_TEST_INSTANCE_LOCK);
    ASSERT_TRUE(lock && GetLastError() != ERROR_ALREADY_EXISTS);
    Child installer(command.program, widen(command.arguments));
    ASSERT_TRUE(installer.started());
    const auto waiting = [&] {
      return find_dialog(installer.pid()).text.find("Ожидание завершения OBRIN") != std::string::npos;
    };
    // A silent installer shows nothing and gives up after its minute of waiting.
    wait_until([&] { return waiting() || installer.wait(0).has_value(); }, 90s);
    EXPECT_TRUE(waiting()) << "no progress window: the installer runs silent; " << command.arguments;
    CloseHandle(lock);

    EXPECT_EQ(installer.wait(RUN_LIMIT_MS), 0u);
    EXPECT_TRUE(fs::is_regular_file(installed_program())) << command.arguments;
    EXPECT_FALSE(fs::exists(elsewhere)) << "installed into another folder: " << command.arguments;
    std::optional<Record> started;
    EXPECT_TRUE(wait_until([&] { return (started = record_of(records_, "new")).has_value(); }, 60s))
        << "the new copy did not start";
    if (started) {
      EXPECT_EQ(started->arguments, c.restarted);
      EXPECT_EQ(lower(started->program), lower(narrow(installed_program().wstring())));
    }

    stop_ = next_copies_stop();  // ends the new copy
    EXPECT_TRUE(wait_until([] { return processes_of(installed_program()).empty(); }));
    for (const auto& entry : fs::directory_iterator(records_)) fs::remove(entry.path());
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
  }
}

// Without /UPDATE, and for the uninstaller, a running program stops them at once in silent mode,
// and the installed copy stays as it was.
TEST_F(Installer, ARunningProgramStopsSilentInstallAndUninstall) {
  fake_runtime();
  ASSERT_EQ(install(OBRIN_TEST_INSTALLER_OLD), 0u);
  const std::string before = bytes_of(installed_program());
  Child copy(installed_program(), L"", obrin::test::isolated_home());
  ASSERT_TRUE(copy.started());
  ASSERT_TRUE(wait_until([&] { return record_of(records_, "old").has_value(); }));

  EXPECT_EQ(install(OBRIN_TEST_INSTALLER_NEW), 2u);
  EXPECT_EQ(bytes_of(installed_program()), before);
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), widen(OBRIN_TEST_VERSION_OLD));

  // _?= runs the uninstaller in place, so its status is the uninstallation's own.
  const fs::path folder = install_folder();
  EXPECT_EQ(run(folder / L"uninstall.exe", L"/S _?=" + folder.wstring()), 2u);
  EXPECT_EQ(bytes_of(installed_program()), before);
  EXPECT_TRUE(fs::exists(shortcut()));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY));
}

}  // namespace
}  // namespace obrin::windows
