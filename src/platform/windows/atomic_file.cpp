// The Windows body of the file replacement: a new file beside the target, flushed, then moved
// over it with write-through, so the rename is on the disk when the call returns.
#include "platform/atomic_file.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/windows/wide_text.h"

namespace obrin {
namespace {

std::unexpected<FileReplaceFailure> failure(DWORD code, const std::string& what, const std::filesystem::path& path) {
  return std::unexpected(FileReplaceFailure{
      static_cast<int>(code), what + " " + windows::narrow(path.wstring()) + ": " + windows::system_message(code)});
}

}  // namespace

// readers: a new file takes the access rules of its folder (the user's profile keeps it to the user).
std::expected<void, FileReplaceFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view content, FileReaders) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(FileReplaceFailure{
        error.value(), "cannot create " + windows::narrow(folder.wstring()) + ": " + error.message()});

  // A fresh name that no other writer uses; CREATE_NEW refuses a name already taken.
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / (L"." + path.filename().wstring() + L".tmp-" + std::to_wstring(random()));
    // Not shared: the owner's default security of the profile folder keeps it to the user.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return failure(GetLastError(), "cannot create a file beside", path);

  bool written = true;
  DWORD code = 0;
  while (written && !content.empty()) {
    const DWORD chunk = content.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(content.size());
    DWORD done = 0;
    written = WriteFile(file, content.data(), chunk, &done, nullptr) && done > 0;
    if (!written) code = GetLastError();
    content.remove_prefix(done);
  }
  // The content must be on the disk before the name points at it.
  if (written && !FlushFileBuffers(file)) {
    written = false;
    code = GetLastError();
  }
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temporary.c_str());
    return failure(code, "cannot write", temporary);
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD refused = GetLastError();
    DeleteFileW(temporary.c_str());
    return failure(refused, "cannot replace", path);
  }
  return {};
}

}  // namespace obrin
