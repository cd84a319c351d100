// A top-level Win32 window with the system web view filling it. The web view is made
// asynchronously: until it exists the window keeps its first address and drops scripts, as a
// page that has not started yet would. A window whose web view cannot be made is of no use:
// the shell waits for it at creation (wait_for_web_view) and fails the creation.
#pragma once

#include <WebView2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "platform/window_base.h"
#include "platform/window_failure.h"
#include "platform/windows/com_callback.h"
#include "platform/windows/tray.h"

namespace obrin::windows {

// What a web view window asks of the Windows shell besides the hooks every window has; all on
// the event-loop thread.
struct WebViewHooks {
  // The web view's browser process ended, taking this environment with it: a working one, handed
  // to `ready` later (on the event-loop thread) once the old process let go of the profile folder.
  using EnvironmentReady = std::function<void(Result<ComPtr<ICoreWebView2Environment>>)>;
  std::function<void(ComPtr<ICoreWebView2Environment> ended, EnvironmentReady ready)> renew_environment;
  // The web view of a window that had one failed for good and the window is blank.
  std::function<void(NativeWindow& window, const WindowFailure& failure)> failed;
  // The user's session is ending (sign-out, restart, shutdown): the process ends when this returns.
  std::function<void()> session_ending;
  // Shows a notification of the window's page as the tray icon's balloon: its number, 0 when
  // there is no icon to show it on (the web view then shows the notification itself).
  std::function<unsigned(Balloon balloon)> show_notification;
  // The page closed the notification of this number.
  std::function<void(unsigned number)> withdraw_notification;
  // Puts the icon over the window's taskbar button, with its description; a null icon takes it
  // away. None: the taskbar's own (ITaskbarList3::SetOverlayIcon).
  std::function<void(HWND window, HICON icon, const std::wstring& description)> taskbar_overlay;
  // The progress of the window's downloads for the tray's tip, in percent; none when none runs.
  std::function<void(std::optional<unsigned> percent)> download_progress;
  // Opens the folder of a saved file with the file selected. None: Explorer's.
  std::function<void(const std::filesystem::path& file)> show_file;
};

// Builds the window hidden, with its page scripts and policies, and starts making its web view.
// The event-loop thread only.
WindowResult<std::shared_ptr<NativeWindow>> make_webview_window(ComPtr<ICoreWebView2Environment> environment,
                                                                WindowSpec spec, WindowHooks hooks,
                                                                WebViewHooks web_view_hooks = {});

enum class WebViewProgress { pending, ready, failed };
struct WebViewStatus {
  WebViewProgress progress;
  WindowFailure failure;  // when failed
};

// Where the making of a window's web view stands: ready once its page scripts are in and its
// first page is asked for.
WebViewStatus web_view_status(const NativeWindow& window);

// Runs this thread's messages until the window's web view is ready (or failed, or the limit
// passed): its failure. The event-loop thread only.
WindowResult<void> wait_for_web_view(const NativeWindow& window, std::chrono::milliseconds limit);

}  // namespace obrin::windows
