// The options the web view's environment is created with: the program's own scheme for the page
// assets (obrin://localhost/...), registered as secure, with an authority part.
#pragma once

#include <WebView2.h>

#include "platform/windows/com_callback.h"

namespace obrin::windows {

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace obrin::windows
