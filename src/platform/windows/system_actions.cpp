/*
 * Wraps shell and profile calls of Windows, turning the program's UTF-8 text into wide strings on
 * the way in and failures into readable text on the way out. Paths are looked up afresh at each
 * call, and nothing is kept between calls. Starting a program reports its failure through the
 * table of ShellExecuteW codes, while opening an address drops it. Message boxes are the one part
 * that works on other threads.
 */
#include "platform/windows/system_actions.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

class MessageBoxes final : public MessageDialogs {
 public:
  // The box runs its own message loop on a thread of its own, so that the event loop never waits
  // in it: an exit request (the tray's "Выход", the end of the session) ends the program at once.
  void show_info(const std::string& title, const std::string& text, std::function<void()> dismissed) override {
    // The thread is detached and may outlive the caller's strings, so it takes widened copies of
    // its own.
    std::thread([title = widen(title), text = widen(text), dismissed = std::move(dismissed)] {
      MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
      // This runs on the box's thread, not the caller's, so whatever it touches must allow that.
      // It must hold a function, since calling an empty one throws and would end the program.
      dismissed();
    }).detach();
  }
};

}  // namespace

Result<std::filesystem::path> config_dir(const std::string& identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(result) || !folder) {
    // The folder's buffer is the caller's to free even when the call fails; freeing null does
    // nothing.
    CoTaskMemFree(folder);
    return fail("cannot find the roaming application-data folder: " +
                system_message(static_cast<unsigned long>(result)));
  }
  // The path copies the text, so the buffer can be freed before the join below.
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / widen(identifier);
}

std::filesystem::path executable_path() {
  std::wstring path(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path too long for the buffer is cut and reported as the full buffer size, so 32768 counts as
  // a failure like 0. Callers get an empty path for both.
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return path;
}

std::shared_ptr<MessageDialogs> make_message_boxes() { return std::make_shared<MessageBoxes>(); }

std::string shell_execute_error_text(long long code) {
  switch (code) {
    case 0: return "the system is out of memory or resources";
    case SE_ERR_SHARE: return "a sharing violation occurred";                          // 26
    case SE_ERR_ASSOCINCOMPLETE:                                                       // 27
    case SE_ERR_NOASSOC: return "no application is associated with the installer";   // 31
    case SE_ERR_DDETIMEOUT:                                                            // 28
    case SE_ERR_DDEFAIL:                                                               // 29
    case SE_ERR_DDEBUSY: return "the DDE transaction failed";                         // 30
    case SE_ERR_DLLNOTFOUND: return "the specified DLL was not found";                 // 32
    case ERROR_FILE_NOT_FOUND:                                                         // 2
    case ERROR_PATH_NOT_FOUND:                                                         // 3
    case ERROR_ACCESS_DENIED:                                                          // 5
    case ERROR_NOT_ENOUGH_MEMORY:                                                      // 8
    case ERROR_BAD_FORMAT:                                                             // 11
      // These low codes have the same numbers as the Win32 errors, so the system's own text fits
      // them.
      return system_message(static_cast<unsigned long>(code));
    default: return "ShellExecuteW failed with code " + std::to_string(code);
  }
}

Result<void> shell_open(const std::filesystem::path& program, const std::string& arguments) {
  const std::wstring parameters = widen(arguments);
  // The returned HINSTANCE is no real handle, only a number to compare: 42 is a success, 2 becomes
  // the system's text for a missing file.
  const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the rest are the codes of the table.
  if (answer > 32) return {};
  return fail(shell_execute_error_text(answer));
}

void open_address(const std::string& url) {
  // Only web and mail addresses: anything else ("file:", a program path) would run a program.
  const auto lower = [&url](std::size_t n) {
    std::string head = url.substr(0, n);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head;
  };
  if (lower(5) != "http:" && lower(6) != "https:" && lower(7) != "mailto:") return;
  ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace obrin::windows
