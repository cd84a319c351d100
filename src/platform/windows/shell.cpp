#include "platform/windows/shell.h"

#include <objbase.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "platform/desktop.h"
#include "platform/shell_base.h"
#include "platform/windows/browser_process.h"
#include "platform/windows/dpi.h"
#include "platform/windows/event_loop.h"
#include "platform/windows/folders.h"
#include "platform/windows/open_action.h"
#include "platform/windows/tray.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/webview2_options.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/window.h"

namespace obrin::windows {
namespace {

// The web view's environment is made once, before the event loop runs: its answer comes through
// this thread's messages, which are pumped here until it is in (or the limit passes).
StartResult<ComPtr<ICoreWebView2Environment>> create_environment(const WebView2Loader& loader,
                                                                 const std::filesystem::path& user_data) {
  struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  const auto options = make_environment_options();
  const HRESULT started =
      loader.create_environment(nullptr, user_data.empty() ? nullptr : user_data.c_str(), options.Get(),
                                callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                    [outcome](HRESULT result, ICoreWebView2Environment* environment) {
                                      outcome->done = true;
                                      outcome->result = result;
                                      outcome->environment = environment;
                                      return S_OK;
                                    })
                                    .Get());
  if (FAILED(started))
    return start_failed(StartFailureReason::web_view_refused, system_message(static_cast<DWORD>(started)));

  switch (run_messages_until([&outcome] { return outcome->done; }, std::chrono::minutes(1))) {
    case MessageWaitEnd::done:
      break;
    case MessageWaitEnd::timed_out:
      return start_failed(StartFailureReason::web_view_late);
    case MessageWaitEnd::quitting:
      return start_failed(StartFailureReason::quitting);
  }
  if (FAILED(outcome->result) || !outcome->environment)
    return start_failed(StartFailureReason::web_view_refused, system_message(static_cast<DWORD>(outcome->result)));
  return outcome->environment;
}

// How long a window's web view may take to come.
constexpr std::chrono::seconds WEB_VIEW_LIMIT{60};

class Win32WindowShell final : public WindowShellBase {
 public:
  Win32WindowShell(AppIdentity identity, std::unique_ptr<EventLoop> loop, WebView2Loader loader,
                   std::filesystem::path user_data, ComPtr<ICoreWebView2Environment> environment)
      : identity_(std::move(identity)),
        loop_(std::move(loop)),
        loader_(std::move(loader)),
        user_data_(std::move(user_data)),
        environment_(std::move(environment)),
        browser_process_(std::make_unique<BrowserProcessWatch>(environment_)) {}
  ~Win32WindowShell() override { end_liveness(); }

  void post_to_event_loop(std::function<void()> work) override { loop_->post(std::move(work)); }
  bool on_event_loop_thread() const override { return loop_->on_loop_thread(); }
  void request_exit(int code) override { loop_->request_exit(code); }
  Result<std::filesystem::path> config_dir() const override { return windows::config_dir(identity_.identifier); }

  // The window is made whole, its web view included, or not at all: a blank window would stay
  // blank. Nothing else runs meanwhile.
  WindowResult<std::shared_ptr<NativeWindow>> make_native_window(WindowSpec spec, WindowHooks hooks) override {
    const std::weak_ptr<int> alive = liveness();
    WebViewHooks web_view_hooks;
    web_view_hooks.renew_environment = [this, alive](ComPtr<ICoreWebView2Environment> ended,
                                                     WebViewHooks::EnvironmentReady ready) {
      if (alive.expired()) return ready(fail("the program is ending"));
      renew_environment(std::move(ended), std::move(ready));
    };
    web_view_hooks.failed = [this, alive](NativeWindow&, const WindowFailure& failure) {
      if (!alive.expired()) fatal(window_fatal_error(FatalReason::running, failure));
    };
    web_view_hooks.session_ending = [this, alive] {
      if (!alive.expired()) session_ending();
    };
    web_view_hooks.show_notification = [this, alive](Balloon balloon) -> unsigned {
      if (alive.expired()) return 0;
      auto icon = tray_icon_.lock();
      return icon ? show_balloon(*icon, std::move(balloon)) : 0;
    };
    web_view_hooks.withdraw_notification = [this, alive](unsigned number) {
      if (alive.expired()) return;
      if (auto icon = tray_icon_.lock()) withdraw_balloon(*icon, number);
    };
    web_view_hooks.download_progress = [this, alive](std::optional<unsigned> percent) {
      if (alive.expired()) return;
      if (auto icon = tray_icon_.lock())
        set_tip_note(*icon, percent ? "Загрузка файлов: " + std::to_string(*percent) + " %" : "");
    };
    loop_->hold();
    auto window = make_webview_window(environment_, std::move(spec), std::move(hooks), std::move(web_view_hooks));
    WindowResult<void> ready = window ? wait_for_web_view(**window, WEB_VIEW_LIMIT) : std::unexpected(window.error());
    loop_->release();
    if (!ready) return std::unexpected(std::move(ready.error()));
    return window;
  }

  std::vector<Rect> monitors() const override {
    std::vector<Rect> found;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT area, LPARAM list) -> BOOL {
          reinterpret_cast<std::vector<Rect>*>(list)->push_back(
              {area->left, area->top, area->right - area->left, area->bottom - area->top});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  void open_uri(const std::string& url) override { open_address(url); }

  int run(std::function<void()> when_ready) override {
    const int code = loop_->run(std::move(when_ready));
    pre_exit_cleanup();
    return code;
  }

  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    return make_tray_menu_item(std::move(spec));
  }
  // The program's one icon also shows the page's notifications (the notification area's balloon).
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override {
    auto icon = make_tray_icon(std::move(spec));
    if (icon) tray_icon_ = *icon;
    return icon;
  }

 private:
  // One environment for all windows; after its browser process ended, the next one is made once
  // that process let go of the profile folder, and every window that asked meanwhile takes it.
  void renew_environment(ComPtr<ICoreWebView2Environment> ended, WebViewHooks::EnvironmentReady ready) {
    if (environment_.Get() != ended.Get()) return ready(environment_);
    renewals_.push_back(std::move(ready));
    if (renewals_.size() > 1) return;
    const std::weak_ptr<int> alive = liveness();
    browser_process_->when_ended([this, alive] {
      if (alive.expired()) return;
      loop_->post([this, alive] {
        if (alive.expired()) return;
        loop_->hold();
        auto fresh = create_environment(loader_, user_data_);
        loop_->release();
        if (fresh) {
          environment_ = *fresh;
          browser_process_ = std::make_unique<BrowserProcessWatch>(environment_);
        }
        for (auto& waiting : std::exchange(renewals_, {})) {
          if (fresh)
            waiting(environment_);
          else
            waiting(fail(start_failure_text(fresh.error())));
        }
      });
    });
  }

  // A window's web view failed for good after the start: the program cannot go on blank.
  void fatal(const FatalError& error) {
    report_fatal_error(error);
    request_exit(1);
  }

  // What the program writes at its exit, written before the session takes the process.
  void session_ending() {
    pre_exit_cleanup();
    request_exit(0);
  }

  AppIdentity identity_;
  std::unique_ptr<EventLoop> loop_;
  WebView2Loader loader_;
  std::filesystem::path user_data_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::weak_ptr<TrayIcon> tray_icon_;
  std::unique_ptr<BrowserProcessWatch> browser_process_;  // of environment_
  std::vector<WebViewHooks::EnvironmentReady> renewals_;  // windows waiting for the next environment
};

}  // namespace

StartResult<std::shared_ptr<WindowShell>> make_win32_shell(const AppIdentity& identity) {
  // The web view and the notification area want a single-threaded apartment on this thread,
  // which becomes the event loop's.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return start_failed(StartFailureReason::com_refused, system_message(static_cast<DWORD>(com)));

  auto loader = load_webview2(executable_path().parent_path());
  if (!loader) return std::unexpected(loader.error());
  use_per_monitor_dpi();

  auto loop = EventLoop::create();
  if (!loop) return start_failed(StartFailureReason::event_loop_refused, loop.error());

  // The web view's profile (cookies, local storage) lives on in the user's local folder, so that
  // the chat's login survives restarts.
  std::filesystem::path user_data = web_view_profile(identity.identifier);
  auto environment = create_environment(*loader, user_data);
  if (!environment) return std::unexpected(environment.error());

  return std::shared_ptr<WindowShell>(std::make_shared<Win32WindowShell>(
      identity, std::move(*loop), std::move(*loader), std::move(user_data), std::move(*environment)));
}

}  // namespace obrin::windows
