// The web view's loader library (WebView2Loader.dll, shipped beside the program), loaded at
// start: it finds the installed runtime and creates its environment.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include <WebView2.h>

#include "common/result.h"

namespace obrin::windows {

// What the user is told when the system has no web view runtime; names the runtime to install.
inline constexpr const char* MISSING_RUNTIME_TEXT =
    "не найдена среда выполнения Microsoft Edge WebView2 Runtime, без которой OBRIN не может показать "
    "свои окна. Установите Microsoft Edge WebView2 Runtime и запустите OBRIN снова.";

struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  std::string runtime_version;  // of the installed runtime that will be used
};

// Loads the loader library from the program's folder and asks it for the installed runtime.
// Fails with MISSING_RUNTIME_TEXT when there is none.
Result<WebView2Loader> load_webview2(const std::filesystem::path& program_folder);

}  // namespace obrin::windows
