#include "platform/windows/game_sources.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

std::optional<std::string> image_path(std::uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  std::wstring path(32768, L'\0');  // the longest path the system hands out
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::nullopt;
  path.resize(size);
  return narrow(path);
}

void SnapshotProcessTable::refresh() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    (void)snapshot.release();
    entries_.clear();  // knowing nothing beats reporting stale processes
    return;
  }
  std::vector<std::uint32_t> pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID != 0) pids.push_back(entry.th32ProcessID);  // 0 is the idle process
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());

  // Merge the new listing into the old table: keep what is known, add the new, drop the gone.
  std::vector<ProcessEntry> next;
  next.reserve(pids.size());
  auto known = entries_.begin();
  for (const std::uint32_t pid : pids) {
    while (known != entries_.end() && known->pid < pid) ++known;
    if (known != entries_.end() && known->pid == pid && known->path) {
      next.push_back(std::move(*known));
    } else {
      next.push_back({pid, read_(pid)});
    }
  }
  entries_ = std::move(next);
}

std::uint32_t foreground_pid() {
  HWND window = GetForegroundWindow();
  if (!window) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

Result<std::vector<std::string>> Win32FileSystemView::list_directory(std::string_view path) const {
  std::wstring pattern = widen(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};  // an empty drive root
    return fail("cannot list " + std::string(path) + ": " + system_message(code));
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

Result<std::string> Win32FileSystemView::read_text_file(std::string_view path) const {
  UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    (void)file.release();
    return fail("cannot open " + std::string(path) + ": " + system_message(GetLastError()));
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr))
      return fail("cannot read " + std::string(path) + ": " + system_message(GetLastError()));
    if (got == 0) break;
    content.append(buffer, got);
  }
  if (!content.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, content.data(),
                                              static_cast<int>(content.size()), nullptr, 0) == 0)
    return fail(std::string(path) + " is not UTF-8 text");
  return content;
}

GameSources windows_game_sources() {
  return GameSources{
      [] { return std::make_unique<SnapshotProcessTable>(); },
      foreground_pid,
      std::make_shared<Win32FileSystemView>(),
  };
}

}  // namespace obrin::windows
