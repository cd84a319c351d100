// The web view's loader library (WebView2Loader.dll, shipped beside the program), loaded at
// start: it finds the installed runtime and creates its environment.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <string>

#include "platform/windows/start_failure.h"

namespace obrin::windows {

// The oldest runtime that has everything the program asks of it (its own scheme's registration
// above all); an older one would fail with an English error or show a blank page. The build sets
// it (cmake/webview2.cmake), for the installer's check as well.
inline constexpr const char* MINIMUM_RUNTIME_VERSION = OBRIN_WEBVIEW2_MINIMUM_VERSION;

// Whether a runtime version ("major.minor.build.patch", each part a number) is at least the
// minimum; a version that does not read as one is not.
bool runtime_is_new_enough(const std::string& version, const std::string& minimum = MINIMUM_RUNTIME_VERSION);

struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  std::string runtime_version;  // of the installed runtime that will be used
};

// Loads the loader library from the program's folder and asks it for the installed runtime.
// Fails with runtime_missing when there is none, with runtime_too_old (the installed version as
// the cause) when it is older than MINIMUM_RUNTIME_VERSION.
StartResult<WebView2Loader> load_webview2(const std::filesystem::path& program_folder);

}  // namespace obrin::windows
