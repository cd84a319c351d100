// obrin.exe end to end under Wine, through the stand-in web view runtime: a copy of the program
// beside the stand-in in a folder of its own, the stand-in's record of what the program asked of
// the web view, its control window for firing the web view's events, and the program's windows,
// files and registry values as a user's desktop sees them.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"  // wait_until
#include "platform/windows/tray.h"
#include "platform/windows/wide_text.h"
#include "program.h"
#include "standin_runtime/record_lock.h"
#include "support/isolated_home.h"

namespace obrin::windows::test {

inline std::filesystem::path build_machine_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return widen(path.starts_with("\\") ? "Z:" + path : path);
}

inline std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* folder = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder)) && folder) path = folder;
  CoTaskMemFree(folder);
  return path;
}

inline std::filesystem::path roaming_folder() { return known_folder(FOLDERID_RoamingAppData) / L"chat.obrin.client"; }
inline std::filesystem::path local_folder() { return known_folder(FOLDERID_LocalAppData) / L"chat.obrin.client"; }

constexpr const wchar_t* RUN_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APPROVAL_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

inline std::optional<std::wstring> registry_text(HKEY hive, const wchar_t* key, const wchar_t* name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(hive, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(value);
}

inline void delete_registry_value(HKEY hive, const wchar_t* key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
  RegDeleteValueW(opened, name);
  RegCloseKey(opened);
}

// One line of the stand-in's record, its fields unescaped.
using Record = std::vector<std::string>;

inline Record unescape_fields(const std::string& line) {
  Record fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// A user's account as the program finds it at its first start: no configuration folders, no
// autostart values in either hive. The tests share Wine's prefix, so each starts from this.
inline void clear_the_users_traces() {
  std::error_code ignored;
  std::filesystem::remove_all(roaming_folder(), ignored);
  std::filesystem::remove_all(local_folder(), ignored);
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    delete_registry_value(hive, RUN_KEY, L"OBRIN");
    delete_registry_value(hive, APPROVAL_KEY, L"OBRIN");
  }
}

#ifdef OBRIN_URL_RECORDER
// While it lives, the system's handler of http, https and mailto addresses is the recorder,
// which notes each address in the record file of the program that opened it.
class AddressRecorder {
 public:
  AddressRecorder() {
    const std::wstring command = L"\"" + build_machine_path(OBRIN_URL_RECORDER).wstring() + L"\" \"%1\"";
    for (const wchar_t* scheme : SCHEMES) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
      kept_.push_back(registry_text(HKEY_LOCAL_MACHINE, key.c_str(), nullptr));
      set(key, command);
    }
  }
  ~AddressRecorder() {
    for (std::size_t i = 0; i < std::size(SCHEMES); ++i)
      if (kept_[i]) set(std::wstring(L"Software\\Classes\\") + SCHEMES[i] + L"\\shell\\open\\command", *kept_[i]);
  }

 private:
  static constexpr const wchar_t* SCHEMES[] = {L"http", L"https", L"mailto"};
  static void set(const std::wstring& key, const std::wstring& command) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  std::vector<std::optional<std::wstring>> kept_;
};

// A suite of tests that start obrin.exe: the addresses it hands to the system are recorded for the
// whole suite, and no trace of the user (registry values, folders) passes from one test to the
// next. A suite whose SetUp or TearDown does more clears the traces in its own.
template <class Base = ::testing::Test>
class ProgramSuite : public Base {
 protected:
  static void SetUpTestSuite() { recorder_ = std::make_unique<AddressRecorder>(); }
  static void TearDownTestSuite() { recorder_.reset(); }
  void SetUp() override { clear_the_users_traces(); }
  void TearDown() override { clear_the_users_traces(); }

 private:
  static inline std::unique_ptr<AddressRecorder> recorder_;
};
#endif

// A folder with a copy of obrin.exe and the stand-in as its web view loader.
class StandInFolder {
 public:
  explicit StandInFolder(const std::string& name) {
    folder_ = obrin::test::isolated_home() / ("run-" + name);
    std::filesystem::create_directories(folder_);
    program_ = folder_ / L"obrin.exe";
    std::filesystem::copy_file(program_path(), program_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(build_machine_path(OBRIN_STANDIN_RUNTIME), folder_ / L"WebView2Loader.dll",
                               std::filesystem::copy_options::overwrite_existing);
    record_ = folder_ / L"standin-record.txt";
    // A test run again in the same process (--gtest_repeat) starts from an empty record.
    std::error_code ignored;
    std::filesystem::remove(record_, ignored);
  }
  // Every call the program made outside the web view's contract fails the test, in the
  // contract's words.
  ~StandInFolder() {
    for (const auto& line : records())
      if (line.size() >= 3 && line[0] == "contract")
        ADD_FAILURE() << "obrin.exe called " << line[1] << " outside the web view's contract: " << line[2];
  }
  StandInFolder(const StandInFolder&) = delete;
  StandInFolder& operator=(const StandInFolder&) = delete;

  const std::filesystem::path& program() const { return program_; }
  const std::filesystem::path& record_file() const { return record_; }

  // Read under the file's lock, so that no line is caught half written.
  std::vector<Record> records() const {
    std::string content;
    const standin::RecordFileLock hold(record_.wstring());
    HANDLE file = CreateFileW(record_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char buffer[65536];
      DWORD got = 0;
      while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
      CloseHandle(file);
    }
    std::vector<Record> lines;
    std::istringstream stream(content);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(unescape_fields(line));
    return lines;
  }

  // The first record that begins with these fields, if any.
  std::optional<Record> find(const Record& start) const {
    for (const auto& line : records())
      if (line.size() >= start.size() && std::equal(start.begin(), start.end(), line.begin())) return line;
    return std::nullopt;
  }
  std::size_t count(const Record& start) const {
    std::size_t found = 0;
    for (const auto& line : records())
      if (line.size() >= start.size() && std::equal(start.begin(), start.end(), line.begin())) ++found;
    return found;
  }
  bool wait_for(const Record& start, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return wait_until([&] { return find(start).has_value(); }, limit);
  }

  // Starts the program with the stand-in's settings in its environment: the record file, the
  // operations that are to fail, the runtime version it reports.
  std::unique_ptr<Program> start(const std::wstring& arguments = L"", const std::string& failures = "",
                                 const std::string& version = "") const {
    SetEnvironmentVariableW(L"OBRIN_STANDIN_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"OBRIN_STANDIN_FAIL", failures.empty() ? nullptr : widen(failures).c_str());
    SetEnvironmentVariableW(L"OBRIN_STANDIN_VERSION", version.empty() ? nullptr : widen(version).c_str());
    auto program = std::make_unique<Program>(program_, arguments);
    SetEnvironmentVariableW(L"OBRIN_STANDIN_FAIL", nullptr);
    SetEnvironmentVariableW(L"OBRIN_STANDIN_VERSION", nullptr);
    return program;
  }

 private:
  std::filesystem::path folder_, program_, record_;
};

// A top-level window of the process with this class (and title, when given), or null.
inline HWND window_of(DWORD pid, const std::wstring& class_name, const std::optional<std::wstring>& title = {}) {
  struct Search {
    DWORD pid;
    const std::wstring& class_name;
    const std::optional<std::wstring>& title;
    HWND found = nullptr;
  } search{pid, class_name, title};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[128] = {}, text[128] = {};
        GetClassNameW(window, name, 128);
        GetWindowTextW(window, text, 128);
        if (owner == s->pid && name == s->class_name && (!s->title || text == *s->title)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND main_window_of(DWORD pid) { return window_of(pid, L"chat.obrin.client-window", L"OBRIN"); }
inline HWND update_window_of(DWORD pid) { return window_of(pid, L"chat.obrin.client-window", L"Обновление OBRIN"); }
inline HWND tray_window_of(DWORD pid) { return window_of(pid, L"chat.obrin.client-tray"); }

inline std::string id_of(HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); }

// The stand-in's control window in the process.
inline HWND control_window_of(DWORD pid) {
  HWND found = nullptr;
  while ((found = FindWindowExW(HWND_MESSAGE, found, L"obrin-standin-control", nullptr))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == pid) return found;
  }
  return nullptr;
}

// A command to the stand-in, carried out on the program's UI thread; answers its number
// (0 when there was no web view to take it).
inline LRESULT fire(DWORD pid, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  COPYDATASTRUCT data{0x5354, static_cast<DWORD>(line.size()), line.data()};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(control_window_of(pid), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 30000,
                           &answer))
    return 0;
  return static_cast<LRESULT>(answer);
}

// The tray's menu items in their order, and a click on one, as the notification area would
// deliver it to the icon's window.
enum class TrayItem : UINT { show = 0, reload = 1, autostart = 3, game = 4, update = 5, quit = 7 };
inline void choose(HWND tray, TrayItem item) {
  PostMessageW(tray, WM_COMMAND, MAKEWPARAM(1 + static_cast<UINT>(item), 0), 0);
}

// One item of a menu as the user sees it: its text, and whether it is ticked and enabled.
struct ShownMenuItem {
  std::string text;  // "" for a separator
  bool separator = false;
  bool ticked = false;
  bool enabled = true;
  bool operator==(const ShownMenuItem&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ShownMenuItem& item) {
  if (item.separator) return out << "(separator)";
  return out << "\"" << item.text << "\"" << (item.ticked ? " ticked" : "") << (item.enabled ? "" : " disabled");
}

// The tray's menu as a right click on the icon opens it (the notification area sends the icon's
// window the button's release), read by the stand-in inside the program and closed again; empty
// when no menu came. A separator is only that: its other fields are left as they are here.
inline std::vector<ShownMenuItem> open_tray_menu(const StandInFolder& folder, DWORD pid) {
  PostMessageW(tray_window_of(pid), TRAY_CALLBACK_MESSAGE, 1, WM_RBUTTONUP);
  LRESULT reading = 0;
  if (!wait_until([&] { return (reading = fire(pid, {"menu"})) != 0; })) return {};
  std::vector<ShownMenuItem> items;
  for (const auto& line : folder.records()) {
    if (line.size() != 7 || line[0] != "menu-item" || line[1] != std::to_string(pid) + "." + std::to_string(reading))
      continue;
    if (line[4] == "separator")
      items.push_back({"", true});
    else
      items.push_back({line[3], false, line[5] == "ticked", line[6] == "enabled"});
  }
  return items;
}

// Starts the program and waits for its main window's first page, served from inside it, and for
// the end of its setup.
inline std::unique_ptr<Program> start_until_first_page(const StandInFolder& folder,
                                                       const std::wstring& arguments = L"") {
  using namespace std::chrono_literals;
  auto program = folder.start(arguments);
  EXPECT_TRUE(program->started());
  HWND main = nullptr;
  EXPECT_TRUE(wait_until([&] { return (main = main_window_of(program->pid())) != nullptr; }, 60s)) << program->output();
  if (!main) return program;
  EXPECT_TRUE(folder.wait_for({"resource", id_of(main), "obrin://localhost/index.html", "200"})) << program->output();
  // The tray comes last in the setup: the window is shown (or not) by then.
  EXPECT_TRUE(wait_until([&] { return tray_window_of(program->pid()) != nullptr; }));
  return program;
}

// The program started until its first page, with its main window as the tests address it: main
// is null, and the start has failed the test, when no main window came.
struct StartedProgram {
  std::unique_ptr<Program> program;
  DWORD pid = 0;
  HWND main = nullptr;
  std::string id;  // the main window in the stand-in's record
};
inline StartedProgram start_with_main_window(const StandInFolder& folder, const std::wstring& arguments = L"") {
  StartedProgram started;
  started.program = start_until_first_page(folder, arguments);
  started.pid = started.program->pid();
  started.main = main_window_of(started.pid);
  if (started.main) started.id = id_of(started.main);
  return started;
}

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace obrin::windows::test
