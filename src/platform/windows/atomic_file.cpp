// The Windows body of the file replacement: a new file beside the target, flushed, then moved
// over it with write-through, so the rename is on the disk when the call returns.
#include "platform/atomic_file.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/windows/wide_text.h"

namespace obrin {
namespace {

std::string error_text(const std::string& what, const std::filesystem::path& path, DWORD code) {
  return what + " " + windows::narrow(path.wstring()) + ": " + windows::system_message(code);
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("cannot create " + windows::narrow(folder.wstring()) + ": " + error.message());

  // A fresh name that no other writer uses; CREATE_NEW refuses a name already taken.
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = path;
    temporary += L".tmp-" + std::to_wstring(random());
    // Not shared: the owner's default security of the profile folder keeps it to the user.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return fail(error_text("cannot create a file beside", path, GetLastError()));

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
    return fail(error_text("cannot write", temporary, code));
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string text = error_text("cannot replace", path, GetLastError());
    DeleteFileW(temporary.c_str());
    return fail(text);
  }
  return {};
}

}  // namespace obrin
