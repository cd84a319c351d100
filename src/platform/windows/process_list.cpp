#include "platform/windows/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {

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

}  // namespace obrin::windows
