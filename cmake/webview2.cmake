# The web view SDK of the Windows build (headers and the x64 loader DLL), restored from NuGet by
# scripts/webview2-sdk into a cache outside the clone. Gives the target WebView2::headers and
# OBRIN_WEBVIEW2_LOADER_DLL, which ships beside obrin.exe.
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/webview2-sdk
                OUTPUT_VARIABLE webview2_package OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_VARIABLE webview2_log RESULT_VARIABLE webview2_status)
if(webview2_status OR NOT EXISTS "${webview2_package}/build/native/include/WebView2.h")
  message(FATAL_ERROR "the web view SDK could not be restored:\n${webview2_log}")
endif()
set(OBRIN_WEBVIEW2_LOADER_DLL "${webview2_package}/build/native/x64/WebView2Loader.dll" CACHE INTERNAL "")

# The SDK includes "EventToken.h"; mingw-w64 has the same header in lower case.
find_path(obrin_eventtoken_dir eventtoken.h REQUIRED)
set(webview2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(MAKE_DIRECTORY ${webview2_shim})
file(CREATE_LINK ${obrin_eventtoken_dir}/eventtoken.h ${webview2_shim}/EventToken.h SYMBOLIC)

# The runtime version the SDK was made for, which the environment options report; it is defined
# in the SDK's options header, which cannot be included here (it needs a library mingw lacks).
file(STRINGS "${webview2_package}/build/native/include/WebView2EnvironmentOptions.h" webview2_target
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
string(REGEX MATCH "[0-9][0-9.]+" webview2_target "${webview2_target}")
if(NOT webview2_target)
  message(FATAL_ERROR "no CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the web view SDK")
endif()

# The oldest runtime that has everything the program asks of it (its own scheme's registration
# above all): the program's start and the installer both check for it, with this one number.
set(OBRIN_WEBVIEW2_MINIMUM_VERSION "110.0.1587.40" CACHE INTERNAL "")

add_library(WebView2::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(WebView2::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${webview2_package}/build/native/include;${webview2_shim}"
  INTERFACE_COMPILE_DEFINITIONS
    "OBRIN_WEBVIEW2_TARGET_VERSION=\"${webview2_target}\";OBRIN_WEBVIEW2_MINIMUM_VERSION=\"${OBRIN_WEBVIEW2_MINIMUM_VERSION}\"")
