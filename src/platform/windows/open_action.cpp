#include "platform/windows/open_action.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide_text.h"

namespace obrin::windows {

std::string shell_execute_error_text(long long code) {
  switch (code) {
    case 0:
      return "the system is out of memory or resources";
    case SE_ERR_SHARE:
      return "a sharing violation occurred";  // 26
    case SE_ERR_ASSOCINCOMPLETE:              // 27
    case SE_ERR_NOASSOC:
      return "no application is associated with the installer";  // 31
    case SE_ERR_DDETIMEOUT:                                      // 28
    case SE_ERR_DDEFAIL:                                         // 29
    case SE_ERR_DDEBUSY:
      return "the DDE transaction failed";  // 30
    case SE_ERR_DLLNOTFOUND:
      return "the specified DLL was not found";  // 32
    case ERROR_FILE_NOT_FOUND:                   // 2
    case ERROR_PATH_NOT_FOUND:                   // 3
    case ERROR_ACCESS_DENIED:                    // 5
    case ERROR_NOT_ENOUGH_MEMORY:                // 8
    case ERROR_BAD_FORMAT:                       // 11
      return system_message(static_cast<unsigned long>(code));
    default:
      return "ShellExecuteW failed with code " + std::to_string(code);
  }
}

Result<void> shell_open(const std::filesystem::path& program, const std::string& arguments) {
  const std::wstring parameters = widen(arguments);
  // The returned handle is not a real one, only a number to compare, hence the cast to an integer.
  const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the rest are the codes of the table.
  if (answer > 32) return {};
  return fail(shell_execute_error_text(answer));
}

void open_address(const std::string& url) {
  // Only web and mail addresses: anything else ("file:", a program path) would run a program.
  const auto lower = [&url](std::size_t n) {
    // An address shorter than n yields just what it has, so short or empty input simply fails to
    // match.
    std::string head = url.substr(0, n);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head;
  };
  if (lower(5) != "http:" && lower(6) != "https:" && lower(7) != "mailto:") return;
  ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace obrin::windows
