/*
 * Finds the per-user folders, the web view's profile and the program's own path. Both
 * application-data folders come from one lookup that appends the identifier, and the profile
 * lookup uses both of them to carry an older roaming profile into the local folder before
 * answering.
 */
#include "platform/windows/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <system_error>

#include "platform/windows/wide_text.h"

namespace obrin::windows {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* name, const std::string& identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &folder);
  if (FAILED(result) || !folder) {
    // The buffer has to be freed after a failed call too; freeing null does nothing.
    CoTaskMemFree(folder);
    return fail(std::string("cannot find the ") + name +
                " application-data folder: " + system_message(static_cast<unsigned long>(result)));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / widen(identifier);
}

}  // namespace

Result<std::filesystem::path> config_dir(const std::string& identifier) {
  return known_folder(FOLDERID_RoamingAppData, "roaming", identifier);
}

Result<std::filesystem::path> local_data_dir(const std::string& identifier) {
  return known_folder(FOLDERID_LocalAppData, "local", identifier);
}

std::filesystem::path web_view_profile(const std::string& identifier) {
  auto local = local_data_dir(identifier);
  if (!local) return {};
  const auto profile = *local / L"webview";
  // Where earlier versions kept it: moved once, so the chat's login stays.
  if (auto roaming = config_dir(identifier)) {
    const auto old = *roaming / L"webview";
    std::error_code error;
    // An existing local profile is never overwritten, and after a successful move the old folder
    // is gone, so later starts skip this.
    if (std::filesystem::is_directory(old, error) && !std::filesystem::exists(profile, error)) {
      // The move does not create missing parent folders.
      std::filesystem::create_directories(*local, error);
      if (!MoveFileExW(old.c_str(), profile.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        // Another volume (a redirected roaming folder): copied, then the old one let go of.
        std::filesystem::copy(old, profile, std::filesystem::copy_options::recursive, error);
        // The old profile is deleted only after a copy without errors, so a failed copy does not
        // lose the login.
        if (!error) std::filesystem::remove_all(old, error);
      }
    }
  }
  return profile;
}

std::filesystem::path executable_path() {
  std::wstring path(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // Success gives the length without the terminator, at most 32767 here; a result equal to the
  // buffer size means the path was cut.
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return path;
}

}  // namespace obrin::windows
