/*
 * Lists directories and reads whole text files through the wide Win32 calls, converting UTF-8
 * paths on the way in and entry names on the way out. Failures come back as text with the path and
 * the system's message.
 */
#include "platform/windows/file_system_view.h"

#include <windows.h>

#include <memory>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {

Result<std::vector<std::string>> Win32FileSystemView::list_directory(std::string_view path) const {
  std::wstring pattern = widen(path);
  // "C:\Games" becomes "C:\Games\*", while a drive root such as "C:\" already ends in a backslash
  // and gets no second one.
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
  // Full sharing lets the file be read while another program has it open for writing or deletion.
  UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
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
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    content.append(buffer, got);
  }
  // With no output buffer the call only validates. Empty content skips it, because a zero length
  // makes it fail and an empty file would be reported as bad text.
  if (!content.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, content.data(),
                                              static_cast<int>(content.size()), nullptr, 0) == 0)
    return fail(std::string(path) + " is not UTF-8 text");
  return content;
}

}  // namespace obrin::windows
