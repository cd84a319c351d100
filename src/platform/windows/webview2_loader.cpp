#include "platform/windows/webview2_loader.h"

#include "platform/windows/com_callback.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {

Result<WebView2Loader> load_webview2(const std::filesystem::path& program_folder) {
  // Only the copy beside the program: the search path could hold a stranger's DLL of that name.
  const auto path = program_folder / L"WebView2Loader.dll";
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library)
    return fail("не удалось загрузить " + narrow(path.wstring()) + " (" + system_message(GetLastError()) +
                "). Переустановите OBRIN.");
  // The library stays loaded for the life of the process.
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto available = reinterpret_cast<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !available)
    return fail(narrow(path.wstring()) + " is not the web view's loader library");

  LPWSTR version = nullptr;
  const HRESULT found = available(nullptr, &version);
  loader.runtime_version = take_co_string(version);
  if (FAILED(found) || loader.runtime_version.empty()) return fail(MISSING_RUNTIME_TEXT);
  return loader;
}

}  // namespace obrin::windows
