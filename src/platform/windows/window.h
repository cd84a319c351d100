// A top-level Win32 window with the system web view filling it. The web view is made
// asynchronously: until it exists the window keeps its first address and drops scripts, as a
// page that has not started yet would.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <WebView2.h>

#include "platform/shell.h"
#include "platform/window_base.h"
#include "platform/windows/com_callback.h"

namespace obrin::windows {

// Builds the window hidden, with its page scripts and policies, and starts making its web view.
// The event-loop thread only.
Result<std::shared_ptr<NativeWindow>> make_webview_window(ComPtr<ICoreWebView2Environment> environment,
                                                          WindowSpec spec, WindowHooks hooks);

}  // namespace obrin::windows
