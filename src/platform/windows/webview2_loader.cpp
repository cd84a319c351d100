#include "platform/windows/webview2_loader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/windows/com_callback.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {

StartResult<WebView2Loader> load_webview2(const std::filesystem::path& program_folder) {
  // Only the copy beside the program: the search path could hold a stranger's DLL of that name.
  const auto path = program_folder / L"WebView2Loader.dll";
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library)
    return start_failed(StartFailureReason::loader_not_loaded,
                        narrow(path.wstring()) + ": " + system_message(GetLastError()));
  // The library stays loaded for the life of the process.
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto available = reinterpret_cast<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !available)
    return start_failed(StartFailureReason::loader_not_ours, narrow(path.wstring()));

  LPWSTR version = nullptr;
  const HRESULT found = available(nullptr, &version);
  loader.runtime_version = take_co_string(version);
  if (FAILED(found) || loader.runtime_version.empty()) return start_failed(StartFailureReason::runtime_missing);
  if (!runtime_is_new_enough(loader.runtime_version))
    return start_failed(StartFailureReason::runtime_too_old, loader.runtime_version);
  return loader;
}

namespace {

// The numbers of a dotted version; none when a part is not a number.
std::optional<std::vector<unsigned long>> version_parts(const std::string& version) {
  std::vector<unsigned long> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = version.find('.', start);
    const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    parts.push_back(std::stoul(part));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

bool runtime_is_new_enough(const std::string& version, const std::string& minimum) {
  // A prerelease channel's version carries a word after a space ("131.0.2903.40 beta").
  const auto have = version_parts(version.substr(0, version.find(' ')));
  const auto need = version_parts(minimum);
  if (!have || !need) return false;
  return !std::lexicographical_compare(have->begin(), have->end(), need->begin(), need->end());
}

}  // namespace obrin::windows
