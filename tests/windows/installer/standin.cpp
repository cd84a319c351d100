// Stands in for obrin.exe where the installer is tested, and in the release tool's tests, while
// the real program is not part of the Windows build: it holds the program's single-instance lock,
// records how it was started, and runs until told to end.
//
// Environment: OBRIN_STANDIN_RECORDS  a folder; the record is written there as <pid>.txt
//              OBRIN_STANDIN_STOP     the name of an event that ends it when set
// Without a stop event it ends after the same minute that bounds every run, so nothing outlives
// a test. Record lines (UTF-8): edition, own path, working folder, "alone" or "not alone" (whether
// the lock was free at the start), then each argument as Windows splits the command line.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD size = GetEnvironmentVariableW(name, value, 1024);
  return size > 0 && size < 1024 ? std::wstring(value, size) : std::wstring();
}

// Written under a temporary name and renamed, so a reader never sees half a record.
void write_record(const std::wstring& folder, const std::string& text) {
  const std::wstring name = folder + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring partial = name + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial.c_str(), (name + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  HANDLE lock = CreateMutexW(nullptr, FALSE, L"" OBRIN_STANDIN_LOCK);
  const bool alone = lock && GetLastError() != ERROR_ALREADY_EXISTS;

  wchar_t own_path[MAX_PATH];
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string record = std::string(OBRIN_STANDIN_EDITION) + "\n" + utf8(own_path) + "\n" + utf8(folder) + "\n" +
                       (alone ? "alone" : "not alone") + "\n";
  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) record += utf8(arguments[i]) + "\n";
    LocalFree(arguments);
  }
  if (const std::wstring records = environment(L"OBRIN_STANDIN_RECORDS"); !records.empty())
    write_record(records, record);

  const std::wstring stop_name = environment(L"OBRIN_STANDIN_STOP");
  HANDLE stop = stop_name.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, stop_name.c_str());
  if (stop) {
    WaitForSingleObject(stop, 60000);
    CloseHandle(stop);
  } else {
    Sleep(60000);
  }
  if (lock) CloseHandle(lock);
  return 0;
}
