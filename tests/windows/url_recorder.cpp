// Stands in for the system's handler of web and mail addresses (Wine's http, https and mailto
// commands point here during the end-to-end tests): appends "opened" and the address it was
// given to the stand-in runtime's record file, named by OBRIN_STANDIN_RECORD in the environment
// it inherits from the program, under the file's lock, and ends.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "standin_runtime/record_lock.h"

namespace {

std::string utf8(const std::wstring& text) {
  std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                               nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()),
                      nullptr, nullptr);
  return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t record[32768];
  if (!GetEnvironmentVariableW(L"OBRIN_STANDIN_RECORD", record, 32768)) return 2;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::string line = "opened\t" + (arguments && count > 1 ? utf8(arguments[1]) : std::string()) + "\n";
  LocalFree(arguments);
  // The program's stand-in and the other recorders write one at a time; on a loaded machine the
  // wait can last a while, and a record given up on would read as an address never opened.
  const standin::RecordFileLock hold(record);
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (GetTickCount64() < deadline) {
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Sleep(2);
      continue;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  return 3;
}
