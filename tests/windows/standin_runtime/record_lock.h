// The stand-in's record file has writers in more than one process (the stand-in inside each copy
// of the program, the address recorder the program starts) and a reader in the test. Wine appends
// by looking up the file's end and then writing there, so two processes appending at once can
// write over each other's line, and a reader can catch half a line: each one holds this lock,
// named after the file, while it touches the file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace standin {

class RecordFileLock {
 public:
  explicit RecordFileLock(const std::wstring& record_path) {
    mutex_ = CreateMutexW(nullptr, FALSE, name_of(record_path).c_str());
    // An owner that ended without letting go leaves the lock abandoned, which still hands it
    // over. Bounded, so that a stuck holder costs a record rather than a hang.
    const DWORD waited = mutex_ ? WaitForSingleObject(mutex_, 30000) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~RecordFileLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  RecordFileLock(const RecordFileLock&) = delete;
  RecordFileLock& operator=(const RecordFileLock&) = delete;

 private:
  // A mutex name has no backslashes and a length limit: the path's hash stands for it.
  static std::wstring name_of(const std::wstring& path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : path) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    return L"Local\\obrin-standin-record-" + std::to_wstring(hash);
  }
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace standin
