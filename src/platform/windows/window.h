// A top-level Win32 window with the system web view filling it. The web view is made
// asynchronously: until it exists the window keeps its first address and drops scripts, as a
// page that has not started yet would.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <WebView2.h>

#include "platform/shell.h"
#include "platform/windows/com_callback.h"

namespace obrin::windows {

// What a window reports to the shell that made it; both run on the event-loop thread.
struct WebViewWindowHooks {
  // The window was closed (not kept by a close handler) and is hidden; the shell forgets it.
  std::function<void(NativeWindow& window)> closed;
  // A page of the window called a host command.
  std::function<Result<void>(const std::shared_ptr<NativeWindow>& window, const std::string& name)> host_command;
  // Queues work to the event-loop thread (for script evaluation asked from other threads).
  std::function<void(std::function<void()>)> post;
};

// Builds the window hidden, with its page scripts and policies, and starts making its web view.
// The event-loop thread only.
Result<std::shared_ptr<NativeWindow>> make_webview_window(ComPtr<ICoreWebView2Environment> environment,
                                                          WindowSpec spec, WebViewWindowHooks hooks);

}  // namespace obrin::windows
