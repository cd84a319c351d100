// A stand-in for the web view's runtime, in the place of its loader library
// (WebView2Loader.dll beside a copy of obrin.exe in a test folder; never shipped). It answers the
// loader's two entry points with objects that implement the SDK's interfaces, records what the
// program asks of them, and lets a test fire the web view's events through a hidden window
// whose messages are handled on the program's UI thread, where the program's COM calls are made.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>

#include "platform/windows/wide_text.h"
#include "record_lock.h"
#include "roads.h"
#include "standin.h"

namespace standin {
namespace {

constexpr const wchar_t* CONTROL_CLASS = L"obrin-standin-control";
constexpr ULONG_PTR COMMAND_TAG = 0x5354;  // a test's command in WM_COPYDATA
constexpr UINT RUN_LATER = WM_APP + 7;

std::deque<std::function<void()>> waiting;  // the UI thread's only
HWND control = nullptr;

// From the process's own environment block, which a test in the same process may change.
std::string environment_text(const char* name) {
  wchar_t value[32768];
  const DWORD size = GetEnvironmentVariableW(obrin::windows::widen(name).c_str(), value, 32768);
  return size > 0 && size < 32768 ? obrin::windows::narrow(value) : "";
}

std::string escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The popup menu the process shows now (the tray's, while its menu loop runs), read item by item
// as the user sees it, one record line per item with the process and the reading's number; then
// the menu is closed as Escape would. A menu's items can only be read in its own process, hence
// here. Answers the reading's number, 0 while no menu is shown.
LRESULT read_shown_menu() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (owner != GetCurrentProcessId() || std::wstring(name) != L"#32768" || !IsWindowVisible(window)) return TRUE;
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 0;
  const auto menu = reinterpret_cast<HMENU>(SendMessageW(search.found, MN_GETHMENU, 0, 0));
  if (!menu) return 0;
  static int readings = 0;
  const std::string reading = std::to_string(GetCurrentProcessId()) + "." + std::to_string(++readings);
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
    const bool separator = (item.fType & MFT_SEPARATOR) != 0;
    record({"menu-item", reading, std::to_string(i), separator ? "" : obrin::windows::narrow(text),
            separator ? "separator" : "item", (item.fState & MFS_CHECKED) ? "ticked" : "",
            (item.fState & MFS_DISABLED) ? "disabled" : "enabled"});
  }
  EndMenu();
  return readings;
}

LRESULT run_command(const std::vector<std::string>& fields) {
  if (!fields.empty() && fields[0] == "menu") return read_shown_menu();
  if (fields.size() < 2) return 0;
  const auto& name = fields[0];
  const HWND parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(fields[1].c_str(), nullptr, 10)));
  auto wide = [&](std::size_t i) { return i < fields.size() ? obrin::windows::widen(fields[i]) : std::wstring(); };
  auto number = [&](std::size_t i) { return i < fields.size() ? std::atoi(fields[i].c_str()) : 0; };
  if (name == "navigation") return fire_navigation(parent, wide(2));
  // A new window without a user gesture when the third field is "0".
  if (name == "new-window") return fire_new_window(parent, wide(2), fields.size() < 4 || fields[3] != "0");
  if (name == "basic-authentication") return fire_basic_authentication(parent, wide(2));
  // The address, the origin of the frame that asked, "0" when no user gesture started it.
  if (name == "external-scheme")
    return fire_external_scheme(parent, wide(2), wide(3), fields.size() < 5 || fields[4] != "0");
  // The runtime's items, and what the menu is asked over (roads.h).
  if (name == "context-menu") return fire_context_menu(parent, wide(2), wide(3));
  if (auto answer = run_road_command(fields)) return *answer;
  // The virtual key, the modifiers ("ctrl+shift"), "repeat" for a key held down.
  if (name == "key")
    return fire_key(parent, static_cast<UINT>(number(2)), fields.size() > 3 ? fields[3] : "",
                    fields.size() > 4 && fields[4] == "repeat");
  if (name == "permission") return fire_permission(parent, number(2), wide(3));
  if (name == "frame-document") return fire_frame_document(parent, wide(2));
  // The source, the message, and "json" when the message is another value than a string.
  if (name == "message") return fire_web_message(parent, wide(2), wide(3), fields.size() < 5 || fields[4] != "json");
  if (name == "hang") return fire_hang(parent, static_cast<UINT>(number(2)));
  if (name == "user-zoom") return fire_user_zoom(parent, std::atof(fields.size() > 2 ? fields[2].c_str() : "1"));
  if (name == "process-failed") return fire_process_failed(parent, number(2));
  if (name == "notification") return fire_notification(parent, wide(2), wide(3), wide(4), wide(5));
  if (name == "notification-close") return fire_notification_close(parent, wide(2));
  return 0;
}

LRESULT CALLBACK control_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RUN_LATER) {
    while (!waiting.empty()) {
      auto work = std::move(waiting.front());
      waiting.pop_front();
      work();
    }
    return 0;
  }
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != COMMAND_TAG) return 0;
    const std::string line(static_cast<const char*>(data->lpData), data->cbData);
    return run_command(split(line));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool make_control_window(bool in_program = true) {
  if (control) return true;
  if (in_program) record_notification_area();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = control_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = CONTROL_CLASS;
  RegisterClassW(&window_class);
  // A message-only window: a test finds it with FindWindowEx(HWND_MESSAGE, ...) and its process.
  control =
      CreateWindowExW(0, CONTROL_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  return control != nullptr;
}

}  // namespace

void record(const std::vector<std::string>& fields) {
  const auto path = environment_text("OBRIN_STANDIN_RECORD");
  if (path.empty()) return;
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + escape(fields[i]);
  line += "\n";
  const std::wstring wide_path = obrin::windows::widen(path);
  const RecordFileLock hold(wide_path);  // the program's other threads and the other processes
  HANDLE file = INVALID_HANDLE_VALUE;
  // A test reading the file at this moment may hold it without sharing: try again a while.
  for (int attempt = 0; attempt < 500 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(wide_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Sleep(2);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void contract(const std::string& call, const std::string& words) { record({"contract", call, words}); }

namespace {
std::vector<std::pair<std::string, int>> parse_failures(const std::string& text) {
  std::vector<std::pair<std::string, int>> parsed;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item.empty()) continue;
    const auto colon = item.find(':');
    parsed.emplace_back(item.substr(0, colon), colon == std::string::npos ? -1 : std::atoi(item.c_str() + colon + 1));
  }
  return parsed;
}
std::mutex failures_lock;
std::vector<std::pair<std::string, int>>& failure_switches() {
  static std::vector<std::pair<std::string, int>> switches = parse_failures(environment_text("OBRIN_STANDIN_FAIL"));
  return switches;
}
}  // namespace

void set_failures(const std::string& list) {
  std::lock_guard hold(failures_lock);
  failure_switches() = parse_failures(list);
}

bool start_in_process() { return make_control_window(false); }

bool should_fail(const char* operation) {
  auto& switches = failure_switches();
  std::lock_guard hold(failures_lock);
  for (auto& [name, left] : switches) {
    if (name != operation || left == 0) continue;
    if (left > 0) --left;
    record({"failed", operation});
    return true;
  }
  return false;
}

namespace {
std::vector<std::wstring> held_folders;  // the UI thread's only

std::wstring folder_key(std::wstring folder) {
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  CharLowerW(folder.data());
  return folder;
}
}  // namespace

void hold_user_data_folder(const std::wstring& folder) { held_folders.push_back(folder_key(folder)); }
void release_user_data_folder(const std::wstring& folder) {
  const auto key = folder_key(folder);
  if (auto found = std::find(held_folders.begin(), held_folders.end(), key); found != held_folders.end())
    held_folders.erase(found);
}
bool user_data_folder_held(const std::wstring& folder) {
  return std::find(held_folders.begin(), held_folders.end(), folder_key(folder)) != held_folders.end();
}

void later(std::function<void()> work) {
  waiting.push_back(std::move(work));
  PostMessageW(control, RUN_LATER, 0, 0);
}

std::string text(LPCWSTR wide) { return wide ? obrin::windows::narrow(wide) : std::string(); }

std::string window_id(HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); }

}  // namespace standin

using namespace standin;

// The installed runtime's version: OBRIN_STANDIN_VERSION, the SDK's own when unset, and no
// runtime at all for "none".
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  std::string wanted = std::getenv("OBRIN_STANDIN_VERSION") ? std::getenv("OBRIN_STANDIN_VERSION") : "";
  if (wanted.empty()) wanted = OBRIN_WEBVIEW2_TARGET_VERSION;
  record({"version-asked", wanted});
  if (wanted == "none") {
    *version = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *version = obrin::windows::co_string(obrin::windows::widen(wanted));
  return S_OK;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  record({"environment", text(browser_folder), text(user_data_folder)});
  if (!done) return E_POINTER;
  if (!make_control_window()) return HRESULT_FROM_WIN32(GetLastError());
  if (should_fail("CreateCoreWebView2EnvironmentWithOptions")) return E_FAIL;
  const std::wstring folder = user_data_folder ? user_data_folder : L"";
  if (user_data_folder_held(folder)) {
    contract("CreateCoreWebView2EnvironmentWithOptions",
             "The `BrowserProcessExited` event is raised when the collection of WebView2 Runtime processes for the "
             "browser process of this environment terminate due to browser process failure or normal shutdown (for "
             "example, when all associated WebViews are closed), after all resources have been released (including "
             "the user data folder).");
    later([done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(done)] {
      done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
    });
    return S_OK;
  }
  auto environment = make_environment(options, folder);
  later([environment, done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(done)] {
    if (should_fail("environment-completed"))
      done->Invoke(E_FAIL, nullptr);
    else
      done->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
