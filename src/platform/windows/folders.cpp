#include "platform/windows/folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace obrin::windows {

Result<std::filesystem::path> config_dir(const std::string& identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(result) || !folder) {
    CoTaskMemFree(folder);
    return fail("cannot find the roaming application-data folder: " +
                system_message(static_cast<unsigned long>(result)));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / widen(identifier);
}

std::filesystem::path executable_path() {
  std::wstring path(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return path;
}

}  // namespace obrin::windows
