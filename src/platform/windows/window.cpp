#include "platform/windows/window.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/page_assets.h"
#include "platform/notification_pace.h"
#include "platform/windows/content_handlers.h"
#include "platform/windows/downloads.h"
#include "platform/windows/dpi.h"
#include "platform/windows/event_loop.h"
#include "platform/windows/later_version.h"
#include "platform/windows/navigation_events.h"
#include "platform/windows/tray.h"
#include "platform/windows/webview_rules.h"
#include "platform/windows/wide_text.h"
#include "platform/zoom_level.h"
#include "url/url.h"

namespace obrin::windows {
namespace {

constexpr const wchar_t* CLASS_NAME = L"chat.obrin.client-window";
// The window's timer that folds the page's notifications held back (platform/notification_pace.h).
constexpr UINT_PTR FOLD_TIMER = 1;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Registered once per process; each window paints its own background colour (WM_ERASEBKGND).
bool register_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = CLASS_NAME;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hIcon = program_icon(SM_CXICON);
    window_class.hIconSm = program_icon(SM_CXSMICON);
    return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The taskbar's overlay on a window's button; a failure leaves the button as it was.
void set_taskbar_overlay(HWND window, HICON icon, const std::wstring& description) {
  ComPtr<ITaskbarList3> taskbar;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(taskbar.GetAddressOf()))) ||
      FAILED(taskbar->HrInit()))
    return;
  taskbar->SetOverlayIcon(window, icon, description.empty() ? nullptr : description.c_str());
}

// Explorer's window of the file's folder, the file selected; nothing is built from the name.
void show_in_explorer(const std::filesystem::path& file) {
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str());
  if (!item) return;
  SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
}

// Where the window's web view is in its life. A failure of one that was never ready is the
// creation's to tell (it waits for it); after one was ready, the shell's.
enum class WebViewStage {
  making,           // the window's first
  ready,            // the page scripts are in, the first page asked for
  remaking,         // a new one in place of one whose browser process ended
  failed_at_start,  // none was ever ready
  failed,           // one was ready once; the window is blank now
};

DWORD window_style(const WindowSpec& spec) {
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!spec.minimizable) style &= ~WS_MINIMIZEBOX;
  if (!spec.maximizable) style &= ~WS_MAXIMIZEBOX;
  return style;
}

class Win32WebViewWindow final : public WindowBase {
 public:
  Win32WebViewWindow(WindowSpec spec, WindowHooks hooks, WebViewHooks web_view_hooks)
      : WindowBase(std::move(spec), std::move(hooks)),
        web_view_hooks_(std::move(web_view_hooks)),
        address_(local_page_url(spec_.start_asset)) {
    brush_ = CreateSolidBrush(RGB(spec_.background.red, spec_.background.green, spec_.background.blue));
  }

  ~Win32WebViewWindow() override {
    if (controller_) controller_->Close();
    if (marked_icon_) DestroyIcon(marked_icon_);
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    if (brush_) DeleteObject(brush_);
  }

  WindowResult<void> build(ComPtr<ICoreWebView2Environment> environment) {
    environment_ = std::move(environment);
    if (!register_class()) return failed_now(WindowFailureReason::not_created, GetLastError());
    const DWORD extended = spec_.always_on_top ? WS_EX_TOPMOST : 0;
    window_ =
        CreateWindowExW(extended, CLASS_NAME, widen(spec_.title).c_str(), window_style(spec_), CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return failed_now(WindowFailureReason::not_created, GetLastError());
    taskbar_button_created_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
    size_to_spec();
    return start_web_view();
  }

  WebViewStatus status() const {
    switch (stage_) {
      case WebViewStage::making:
      case WebViewStage::remaking:
        return {WebViewProgress::pending, {}};
      case WebViewStage::ready:
        return {WebViewProgress::ready, {}};
      case WebViewStage::failed_at_start:
      case WebViewStage::failed:
        break;
    }
    return {WebViewProgress::failed, failure_};
  }

  void run_script(const std::string& script) override {
    if (!view_) return;  // no page yet
    view_->ExecuteScript(
        widen(script).c_str(),
        callback<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
            [](HRESULT, LPCWSTR) { return S_OK; })
            .Get());
  }

  void show() override {
    if (closed()) return;
    ShowWindow(window_, maximize_when_shown_ ? SW_SHOWMAXIMIZED : SW_SHOW);
    maximize_when_shown_ = false;
    if (controller_) controller_->put_IsVisible(IsIconic(window_) ? FALSE : TRUE);
  }

  void hide() override {
    ShowWindow(window_, SW_HIDE);
    // A hidden web view stops drawing and lowers its use of the processor.
    if (controller_) controller_->put_IsVisible(FALSE);
  }

  void unminimise() override {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  }

  void focus() override {
    SetForegroundWindow(window_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  bool is_visible() const override { return IsWindowVisible(window_); }
  bool is_focused() const override { return GetForegroundWindow() == window_; }

  // The taskbar button flashes once and then stays lit until the window comes to the front.
  void request_attention(bool on) override {
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window_;
    flash.dwFlags = on ? FLASHW_TRAY | FLASHW_TIMERNOFG : FLASHW_STOP;
    flash.uCount = on ? 1 : 0;
    if (on && (!IsWindowVisible(window_) || is_focused())) return;
    FlashWindowEx(&flash);
  }

  // The marked icon over the taskbar button. Windows shows it only while the button is there (the
  // window shown), and forgets it when the taskbar is made again: it is given again then.
  void show_unread_count(unsigned count, const std::string& description) override {
    overlay_description_ = count ? widen(description) : std::wstring();
    if (count && !marked_icon_) marked_icon_ = make_marked_icon();
    overlay_shown_ = count > 0 && marked_icon_;
    apply_overlay();
  }

  void navigate(const std::string& url) override {
    if (view_ && stage_ == WebViewStage::ready)
      view_->Navigate(widen(url).c_str());
    else
      address_ = url;  // the first navigation, once the web view exists
  }

  // A chat file link goes to the window's download road; without a web view there is none.
  void download_if_file(const std::string& url, std::function<void()> not_a_page_for_us) override {
    if (!downloads_ || stage_ != WebViewStage::ready) return not_a_page_for_us();
    downloads_->download_if_file(url, std::move(not_a_page_for_us));
  }

  Result<std::string> current_url() const override {
    if (!view_ || stage_ != WebViewStage::ready) return address_;
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source))) {
      CoTaskMemFree(source);
      return fail("the web view has no address yet");
    }
    // Until the first page commits, the view shows about:blank: the window's address is the
    // one it is going to.
    std::string address = take_co_string(source);
    if (address.empty() || address == "about:blank") return address_;
    return address;
  }

  void close() override {
    if (!closed()) SendMessageW(window_, WM_CLOSE, 0, 0);
  }

  WindowGeometry geometry() const override {
    WindowGeometry now;
    RECT outer{}, inner{};
    GetWindowRect(window_, &outer);
    GetClientRect(window_, &inner);
    now.x = outer.left;
    now.y = outer.top;
    now.width = static_cast<unsigned>(inner.right - inner.left);
    now.height = static_cast<unsigned>(inner.bottom - inner.top);
    now.maximized = IsZoomed(window_) || maximize_when_shown_;
    now.minimized = IsIconic(window_);
    now.fullscreen = fullscreen_;
    now.decorated = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    return now;
  }

  void set_decorated(bool decorated) override {
    if (fullscreen_) return;
    const LONG_PTR frame = WS_CAPTION | (spec_.resizable ? WS_THICKFRAME : 0);
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    style = decorated ? (style | frame) : (style & ~frame);
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void move_to(int x, int y) override {
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void resize_to(unsigned width, unsigned height) override {
    if (!width || !height) return;
    const SIZE outer = outer_size({static_cast<LONG>(width), static_cast<LONG>(height)}, current_style(),
                                  current_extended_style(), window_dpi(window_));
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void maximize() override {
    // Maximising a hidden window would show it: a hidden one maximises when it is shown.
    if (IsWindowVisible(window_))
      ShowWindow(window_, SW_MAXIMIZE);
    else
      maximize_when_shown_ = true;
  }

  void set_fullscreen(bool fullscreen) override {
    if (fullscreen == fullscreen_) return;
    if (fullscreen) {
      windowed_placement_.length = sizeof(windowed_placement_);
      GetWindowPlacement(window_, &windowed_placement_);
      windowed_style_ = GetWindowLongPtrW(window_, GWL_STYLE);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
      fullscreen_ = true;
      SetWindowLongPtrW(window_, GWL_STYLE, (windowed_style_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
      const RECT& area = monitor.rcMonitor;
      SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    } else {
      fullscreen_ = false;
      SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_);
      SetWindowPlacement(window_, &windowed_placement_);
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    }
    dispatch(WindowEventKind::state_changed);
  }

  std::shared_ptr<Win32WebViewWindow> self() {
    return std::static_pointer_cast<Win32WebViewWindow>(shared_from_this());
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      // Messages of the creation itself already ask for the window's state.
      static_cast<Win32WebViewWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<Win32WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
  }

 private:
  DWORD current_style() const { return static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)); }
  DWORD current_extended_style() const { return static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)); }

  // The inner size of the description in logical pixels, at the scale of the window's monitor.
  void size_to_spec() {
    const UINT dpi = window_dpi(window_);
    const SIZE outer = outer_size({scale_to_dpi(spec_.width, dpi), scale_to_dpi(spec_.height, dpi)}, current_style(),
                                  current_extended_style(), dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (spec_.centered) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
      const RECT& work = monitor.rcWork;
      x = work.left + (work.right - work.left - outer.cx) / 2;
      y = work.top + (work.bottom - work.top - outer.cy) / 2;
    } else {
      flags |= SWP_NOMOVE;
    }
    SetWindowPos(window_, nullptr, x, y, outer.cx, outer.cy, flags);
  }

  void apply_overlay() {
    const HICON icon = overlay_shown_ ? marked_icon_ : nullptr;
    if (web_view_hooks_.taskbar_overlay)
      web_view_hooks_.taskbar_overlay(window_, icon, overlay_description_);
    else
      set_taskbar_overlay(window_, icon, overlay_description_);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_button_created_ && message != 0) {
      if (overlay_shown_) apply_overlay();
      return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
      case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area, brush_);
        return 1;
      }
      case WM_GETMINMAXINFO: {
        if (!spec_.min_width && !spec_.min_height) break;
        const UINT dpi = window_dpi(window);
        const SIZE least = outer_size({scale_to_dpi(spec_.min_width, dpi), scale_to_dpi(spec_.min_height, dpi)},
                                      current_style(), current_extended_style(), dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        // The window keeps its logical size on a monitor of another scale.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE: {
        fit_web_view();
        const WPARAM kind = wparam;
        // A minimised web view is as good as hidden: it stops drawing, as a hidden one does.
        if (controller_ && IsWindowVisible(window) && (kind == SIZE_MINIMIZED) != (last_size_kind_ == SIZE_MINIMIZED))
          controller_->put_IsVisible(kind == SIZE_MINIMIZED ? FALSE : TRUE);
        if (kind != last_size_kind_) {
          last_size_kind_ = kind;
          dispatch(WindowEventKind::state_changed);
        }
        if (kind != SIZE_MINIMIZED) dispatch(WindowEventKind::resized);
        return 0;
      }
      case WM_MOVE:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        if (!IsIconic(window)) dispatch(WindowEventKind::moved);
        return 0;
      case WM_SETFOCUS:
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_ACTIVATE:
        dispatch(WindowEventKind::focus_changed);
        break;  // the default handling gives the focus
      case WM_CLOSE:
        handle_close_request();
        return 0;
      case WM_TIMER:
        if (wparam != FOLD_TIMER) break;
        fold_due();
        return 0;
      // Sign-out, restart and shutdown end the process without an exit request: what the
      // program keeps at its exit is written now.
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        if (wparam && web_view_hooks_.session_ending) web_view_hooks_.session_ending();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void fit_web_view() {
    if (!controller_) return;
    RECT area;
    GetClientRect(window_, &area);
    controller_->put_Bounds(area);
  }

  static std::unexpected<WindowFailure> failed_now(WindowFailureReason reason, DWORD error) {
    return window_failed(reason, system_message(error));
  }

  // The web view comes later, on this thread, from the event loop; until then the window keeps
  // the address it is to open.
  WindowResult<void> start_web_view() {
    std::weak_ptr<Win32WebViewWindow> weak = self();
    const HRESULT started = environment_->CreateCoreWebView2Controller(
        window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                     [weak](HRESULT result, ICoreWebView2Controller* controller) {
                       auto self = weak.lock();
                       if (!self) return S_OK;
                       if (FAILED(result) || !controller)
                         self->web_view_failed(WindowFailureReason::web_view_not_created, result);
                       else
                         self->attach(controller);
                       return S_OK;
                     })
                     .Get());
    if (FAILED(started)) {
      web_view_failed(WindowFailureReason::web_view_not_created, started);
      return std::unexpected(failure_);
    }
    return {};
  }

  // A web view that cannot be made or set up is let go of; the window stays blank, so its
  // failure is told: at creation to the one waiting for it, later to the shell.
  void web_view_failed(WindowFailureReason reason, HRESULT result) {
    web_view_failed(WindowFailure{reason, system_message(static_cast<DWORD>(result))});
  }
  void web_view_failed(WindowFailure failure) {
    if (stage_ == WebViewStage::failed_at_start || stage_ == WebViewStage::failed) return;
    const bool was_ready = stage_ != WebViewStage::making;
    stage_ = was_ready ? WebViewStage::failed : WebViewStage::failed_at_start;
    failure_ = std::move(failure);
    if (controller_) controller_->Close();
    controller_.Reset();
    view_.Reset();
    if (was_ready && web_view_hooks_.failed) web_view_hooks_.failed(*this, failure_);
  }

  // The web view exists: colours, scripts, handlers, then the first page. A registration the
  // runtime refuses would leave a page without its scripts or a window deaf to its policies.
  void attach(ICoreWebView2Controller* controller) {
    controller_ = controller;
    HRESULT result = controller_->get_CoreWebView2(&view_);
    if (FAILED(result) || !view_)
      return web_view_failed(WindowFailureReason::web_view_not_answering, FAILED(result) ? result : E_POINTER);
    if (auto coloured = later_version<ICoreWebView2Controller2>(controller_.Get(), IID_ICoreWebView2Controller2))
      coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{spec_.background.alpha, spec_.background.red,
                                                              spec_.background.green, spec_.background.blue});
    fit_web_view();
    controller_->put_IsVisible(IsWindowVisible(window_) && !IsIconic(window_));
    // Only a window with the host-command channel lets its pages post messages at all.
    ComPtr<ICoreWebView2Settings> settings;
    result = view_->get_Settings(&settings);
    if (SUCCEEDED(result) && settings) result = settings->put_IsWebMessageEnabled(spec_.host_commands);
    if (SUCCEEDED(result)) result = apply_content_settings(view_.Get());
    if (FAILED(result)) return web_view_failed(WindowFailureReason::web_view_not_set_up, result);
    if (result = install_handlers(); FAILED(result))
      return web_view_failed(WindowFailureReason::handlers_refused, result);
    if (spec_.zoom_file) remember_zoom(*spec_.zoom_file);

    // The scripts are added asynchronously; the first page loads once all of them are in.
    std::weak_ptr<Win32WebViewWindow> weak = self();
    auto left = std::make_shared<std::size_t>(spec_.page_scripts.size());
    if (*left == 0) return start();
    for (const auto& source : spec_.page_scripts) {
      result = view_->AddScriptToExecuteOnDocumentCreated(
          widen(top_frame_only(source)).c_str(),
          callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([weak, left](HRESULT added,
                                                                                                      LPCWSTR) {
            auto self = weak.lock();
            if (!self) return S_OK;
            if (FAILED(added)) {
              self->web_view_failed(WindowFailureReason::scripts_refused, added);
            } else if (--*left == 0 && self->making()) {
              self->start();
            }
            return S_OK;
          }).Get());
      if (FAILED(result)) return web_view_failed(WindowFailureReason::scripts_refused, result);
    }
  }

  bool making() const { return stage_ == WebViewStage::making || stage_ == WebViewStage::remaking; }

  void start() {
    const bool remade = stage_ == WebViewStage::remaking;
    stage_ = WebViewStage::ready;
    // A web view made anew after its browser process ended goes where a crashed page goes.
    if (remade && spec_.page_process_ended && hooks_.post) {
      hooks_.post([weak = std::weak_ptr<Win32WebViewWindow>(self())] {
        if (auto self = weak.lock(); self && !self->closed()) self->page_ended();
      });
      return;
    }
    view_->Navigate(widen(address_).c_str());
  }

  // Every failed process of the web view takes the page the one way a crashed page goes (the
  // window's hook: the connection page, or the page that says it keeps failing): the page's own,
  // a frame's, the GPU's or another helper's, whose loss may leave the page blank or half-drawn.
  // A browser process that ended took the environment and every view with it: first a new
  // web view from a new environment. A page that stops answering is the hook's to judge, at
  // each report. All of it from the event loop, not inside the runtime's own event.
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (!hooks_.post) return;
    std::weak_ptr<Win32WebViewWindow> weak = self();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      hooks_.post([weak] {
        if (auto self = weak.lock(); self && !self->closed() && self->spec_.page_unresponsive)
          self->spec_.page_unresponsive();
      });
      return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      hooks_.post([weak] {
        if (auto self = weak.lock()) self->renew_web_view();
      });
      return;
    }
    hooks_.post([weak] {
      if (auto self = weak.lock(); self && !self->closed()) self->page_ended();
    });
  }

  void page_ended() {
    if (spec_.page_process_ended)
      spec_.page_process_ended();
    else if (view_)
      view_->Reload();
  }

  // The old browser process lets go of the profile folder only once it has ended: the shell
  // hands the new environment when it can, and the new web view then takes the crashed page's way.
  void renew_web_view() {
    // A window whose web view was never ready is the creation's, which drops it.
    if (closed() || making() || stage_ == WebViewStage::failed_at_start) return;
    if (controller_) controller_->Close();
    controller_.Reset();
    view_.Reset();
    stage_ = WebViewStage::remaking;
    if (!web_view_hooks_.renew_environment) return restart_web_view();
    std::weak_ptr<Win32WebViewWindow> weak = self();
    web_view_hooks_.renew_environment(environment_, [weak](Result<ComPtr<ICoreWebView2Environment>> environment) {
      auto self = weak.lock();
      if (!self || self->closed()) return;
      if (!environment) return self->web_view_failed({WindowFailureReason::web_view_lost, environment.error()});
      self->environment_ = *environment;
      self->restart_web_view();
    });
  }

  // A refusal is told to the shell as any later failure is.
  void restart_web_view() { (void)start_web_view(); }

  // A handler object that passes the runtime's event to one of this window's own, while the
  // window lives.
  template <class Handler, const IID& Iid, class Args>
  ComPtr<Handler> to_own(void (Win32WebViewWindow::*own)(Args*)) {
    return callback<Handler, Iid>([weak = std::weak_ptr<Win32WebViewWindow>(self()), own](ICoreWebView2*, Args* args) {
      if (auto self = weak.lock()) (self.get()->*own)(args);
      return S_OK;
    });
  }

  // The window's handlers, one registration a row.
  HRESULT install_handlers() {
    EventRegistrationToken token;
    const bool notifies = takes_notifications();
    return register_in_turn({
        [&] {
          return view_->add_NavigationStarting(
              to_own<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
                  &Win32WebViewWindow::on_navigation_starting)
                  .Get(),
              &token);
        },
        // This shell opens no second web view unless the policy lets the web view open it itself;
        // a window that is gone gives the page none.
        [&] {
          return view_->add_NewWindowRequested(
              callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
                  [weak = std::weak_ptr<Win32WebViewWindow>(self())](ICoreWebView2*,
                                                                     ICoreWebView2NewWindowRequestedEventArgs* args) {
                    auto self = weak.lock();
                    if (!self || !self->new_window_wanted(args)) args->put_Handled(TRUE);
                    return S_OK;
                  })
                  .Get(),
              &token);
        },
        [&] {
          return view_->add_PermissionRequested(
              to_own<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>(
                  &Win32WebViewWindow::on_permission_requested)
                  .Get(),
              &token);
        },
        [&] {
          if (!spec_.host_commands) return S_OK;
          return view_->add_WebMessageReceived(
              to_own<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
                  &Win32WebViewWindow::on_web_message)
                  .Get(),
              &token);
        },
        [&] {
          return view_->add_ProcessFailed(
              to_own<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
                  &Win32WebViewWindow::on_process_failed_event)
                  .Get(),
              &token);
        },
        // A runtime older than the notification event shows the page's notifications itself: they
        // reach the user, but neither count for the unread mark nor bring the window back.
        [&] {
          const auto notifying =
              notifies ? later_version<ICoreWebView2_24>(view_.Get(), IID_ICoreWebView2_24) : nullptr;
          if (!notifying) return S_OK;
          return notifying->add_NotificationReceived(
              to_own<ICoreWebView2NotificationReceivedEventHandler, IID_ICoreWebView2NotificationReceivedEventHandler>(
                  &Win32WebViewWindow::on_notification)
                  .Get(),
              &token);
        },
        [&] { return install_content_handlers(view_.Get(), controller_.Get(), content_hooks()); },
        [&] { return downloads_->install(view_.Get()); },
        [&] { return install_navigation_handlers(view_.Get(), navigation_hooks()); },
        [&] {
          return view_->AddWebResourceRequestedFilter((widen(LOCAL_PAGE_SCHEME) + L":*").c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        },
        [&] {
          return view_->add_WebResourceRequested(
              to_own<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
                  &Win32WebViewWindow::serve_page_asset)
                  .Get(),
              &token);
        },
    });
  }

  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) {
      CoTaskMemFree(uri);
      return;
    }
    const std::string address = take_co_string(uri);
    PageRequest request(address);
    BOOL user_initiated = FALSE;
    request.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated;
    if (!navigation_allowed(request))
      args->put_Cancel(TRUE);
    else
      address_ = address;  // where a new web view goes back to after a failure
  }

  bool new_window_wanted(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    PageRequest request(take_co_string(uri));
    BOOL user_initiated = FALSE;
    request.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated;
    if (auto shown = current_url()) request.top_document = *shown;
    request.started_by_another_origin = opened_by_another_origin(args, request.address);
    return new_window_allowed(request);
  }

  // Whether the document that asked for the window (a frame of the page, maybe) is of another
  // origin than the address; none when the runtime does not tell which document asked.
  static std::optional<bool> opened_by_another_origin(ICoreWebView2NewWindowRequestedEventArgs* args,
                                                      const std::string& address) {
    const auto told =
        later_version<ICoreWebView2NewWindowRequestedEventArgs3>(args, IID_ICoreWebView2NewWindowRequestedEventArgs3);
    ComPtr<ICoreWebView2FrameInfo> frame;
    if (!told || FAILED(told->get_OriginalSourceFrameInfo(&frame)) || !frame) return std::nullopt;
    const auto source = url::parse_url(read_text(frame.Get(), &ICoreWebView2FrameInfo::get_Source));
    const auto asked = url::parse_url(address);
    if (!source || !asked) return true;
    return !url::same_origin(url::origin_of(*source), url::origin_of(*asked));
  }

  void on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind;
    if (FAILED(args->get_PermissionKind(&kind))) return;
    // The program answers each request itself: no answer outlives it in the profile.
    if (auto kept = later_version<ICoreWebView2PermissionRequestedEventArgs3>(
            args, IID_ICoreWebView2PermissionRequestedEventArgs3))
      kept->put_SavesInProfile(FALSE);
    // The frame that asks, which may be of another origin than the page shown.
    LPWSTR uri = nullptr;
    std::optional<std::string> requesting_frame;
    if (SUCCEEDED(args->get_Uri(&uri)))
      requesting_frame = take_co_string(uri);
    else
      CoTaskMemFree(uri);
    if (const auto answer = permission_answer(permission_kind(kind), requesting_frame))
      args->put_State(permission_state(*answer));
  }

  void on_process_failed_event(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
  }

  ContentHooks content_hooks() {
    std::weak_ptr<Win32WebViewWindow> weak = self();
    ContentHooks hooks;
    downloads_ = std::make_shared<WindowDownloads>(download_hooks());
    hooks.context_menu.window = window_;
    hooks.context_menu.later = hooks_.post;
    if (spec_.open_link) hooks.context_menu.open_link = spec_.open_link;
    hooks.context_menu.save_image = [downloads = std::weak_ptr<WindowDownloads>(downloads_)](
                                        const std::string& image, const std::filesystem::path& target) {
      if (auto own = downloads.lock()) own->save_as(image, target);
    };
    hooks.top_document_address = [weak] {
      auto self = weak.lock();
      return self ? self->address_ : std::string();
    };
    hooks.authentication_allowed = [weak](const std::string& address, bool top_document) {
      auto self = weak.lock();
      if (!self) return false;
      AuthenticationRequest request;
      auto parsed = url::parse_url(address);
      request.challenge_origin = parsed ? url::serialize_origin(url::origin_of(*parsed)) : std::string();
      request.top_document = self->address_;
      request.for_top_document = top_document;
      return self->authentication_allowed(request);
    };
    // As a navigation to another site: the window's rule hands on what it lets go.
    hooks.external_address = [weak](const std::string& address, bool user_initiated) {
      auto self = weak.lock();
      if (!self) return;
      PageRequest request(address);
      request.user_gesture = user_initiated;
      (void)self->navigation_allowed(request);
    };
    // The web view tells of a key before its page sees it, and never after: the keys that the
    // page may keep for itself where the engine asks it first (the reload keys) are the
    // program's here.
    hooks.key_pressed = [weak](const KeyPress& press) {
      auto self = weak.lock();
      if (!self || self->closed() || !self->spec_.key_pressed) return false;
      return self->spec_.key_pressed(press, KeyTurn::before_page) ||
             self->spec_.key_pressed(press, KeyTurn::after_page);
    };
    if (spec_.zoom_file)
      hooks.zoom = [weak](ZoomChange change) {
        auto self = weak.lock();
        if (!self || !self->controller_) return;
        double level = self->zoom_level_;
        if (FAILED(self->controller_->get_ZoomFactor(&level))) level = self->zoom_level_;
        self->zoom_level_ = next_zoom_level(level, change);
        self->controller_->put_ZoomFactor(self->zoom_level_);
      };
    return hooks;
  }

  DownloadHooks download_hooks() {
    DownloadHooks hooks;
    hooks.chat_origin = spec_.download_origin;
    hooks.tell = [show = web_view_hooks_.show_notification](Balloon balloon) {
      return show && show(std::move(balloon)) != 0;
    };
    hooks.progress = web_view_hooks_.download_progress;
    hooks.show_file = web_view_hooks_.show_file ? web_view_hooks_.show_file : show_in_explorer;
    return hooks;
  }

  // A failed load of the chat goes where the window's hook sends it, in place of the runtime's page.
  NavigationHooks navigation_hooks() {
    NavigationHooks hooks;
    std::weak_ptr<Win32WebViewWindow> weak = self();
    hooks.load_failed = [weak](const PageLoadFailure& failure) {
      auto self = weak.lock();
      if (!self || self->closed() || !self->spec_.page_load_failed) return false;
      return self->spec_.page_load_failed(failure);
    };
    return hooks;
  }

  // An opaque origin ("null") never notifies.
  bool takes_notifications() const {
    return !spec_.notification_origin.empty() && spec_.notification_origin != "null" &&
           (spec_.notification_shown || spec_.notification_activated);
  }

  // A notification of the chat's origin is the program's to show: the tray icon's balloon, whose
  // click brings the window back, and it counts for the unread mark. Any other origin's, or one
  // with no icon to show it on, is left to the web view.
  void on_notification(ICoreWebView2NotificationReceivedEventArgs* args) {
    LPWSTR origin = nullptr;
    if (FAILED(args->get_SenderOrigin(&origin))) {
      CoTaskMemFree(origin);
      return;
    }
    const auto sender = url::parse_url(take_co_string(origin));
    if (!sender || url::serialize_origin(url::origin_of(*sender)) != spec_.notification_origin) return;
    ComPtr<ICoreWebView2Notification> notification;
    if (FAILED(args->get_Notification(&notification)) || !notification) return;
    auto read = [&notification](HRESULT (STDMETHODCALLTYPE ICoreWebView2Notification::*get)(LPWSTR*)) {
      LPWSTR value = nullptr;
      if (FAILED((notification.Get()->*get)(&value))) {
        CoTaskMemFree(value);
        return std::string();
      }
      return take_co_string(value);
    };
    const std::string tag = read(&ICoreWebView2Notification::get_Tag);
    // Only a few reach the desktop in a short time; the rest count all the same, told by one fold.
    if (pace_notification(pace_, tag, PaceClock::now()) == PaceAnswer::hold) {
      args->put_Handled(TRUE);
      notification->ReportShown();
      schedule_fold();
      if (spec_.notification_shown) spec_.notification_shown(tag);
      return;
    }
    Balloon balloon;
    balloon.title = read(&ICoreWebView2Notification::get_Title);
    balloon.body = read(&ICoreWebView2Notification::get_Body);
    std::weak_ptr<Win32WebViewWindow> weak = self();
    balloon.clicked = [weak, notification] {
      notification->ReportClicked();  // the page's own click handler
      if (auto self = weak.lock(); self && self->spec_.notification_activated) self->spec_.notification_activated("");
    };
    balloon.closed = [notification] { notification->ReportClosed(); };
    const unsigned number =
        web_view_hooks_.show_notification ? web_view_hooks_.show_notification(std::move(balloon)) : 0;
    if (number == 0) return;
    args->put_Handled(TRUE);
    notification->ReportShown();
    EventRegistrationToken token;
    notification->add_CloseRequested(
        callback<ICoreWebView2NotificationCloseRequestedEventHandler,
                 IID_ICoreWebView2NotificationCloseRequestedEventHandler>([weak, number](ICoreWebView2Notification*,
                                                                                         IUnknown*) {
          if (auto self = weak.lock(); self && self->web_view_hooks_.withdraw_notification)
            self->web_view_hooks_.withdraw_notification(number);
          return S_OK;
        }).Get(),
        &token);
    if (spec_.notification_shown) spec_.notification_shown(tag);
  }

  void schedule_fold() {
    if (fold_timer_set_) return;
    const auto due = next_fold(pace_);
    if (!due) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - PaceClock::now()).count();
    fold_timer_set_ =
        SetTimer(window_, FOLD_TIMER, static_cast<UINT>(std::max<long long>(wait, USER_TIMER_MINIMUM)), nullptr) != 0;
  }

  void fold_due() {
    KillTimer(window_, FOLD_TIMER);
    fold_timer_set_ = false;
    if (auto count = take_fold(pace_, PaceClock::now())) show_fold(*count);
    schedule_fold();
  }

  // The fold takes the balloon's place as any balloon does; a fold replaced by the next fold of
  // the same burst is not closed for the count, which goes on in the next.
  void show_fold(unsigned count) {
    const unsigned serial = ++fold_serial_;
    std::weak_ptr<Win32WebViewWindow> weak = self();
    auto ended = [weak, serial] {
      if (auto self = weak.lock(); self && self->fold_serial_ == serial) fold_closed(self->pace_);
    };
    Balloon balloon;
    balloon.title = fold_text(count);
    balloon.clicked = [weak, ended] {
      ended();
      if (auto self = weak.lock(); self && self->spec_.notification_activated) self->spec_.notification_activated("");
    };
    balloon.closed = ended;
    if (!web_view_hooks_.show_notification || !web_view_hooks_.show_notification(std::move(balloon)))
      fold_closed(pace_);
  }

  // The web view's own keys and Ctrl+wheel change the zoom; the level is kept per user.
  void remember_zoom(const std::filesystem::path& file) {
    zoom_level_ = read_zoom_level(file);
    controller_->put_ZoomFactor(zoom_level_);
    EventRegistrationToken token;
    std::weak_ptr<Win32WebViewWindow> weak = self();
    controller_->add_ZoomFactorChanged(
        callback<ICoreWebView2ZoomFactorChangedEventHandler, IID_ICoreWebView2ZoomFactorChangedEventHandler>(
            [file, weak](ICoreWebView2Controller* controller, IUnknown*) {
              double level = DEFAULT_ZOOM;
              if (SUCCEEDED(controller->get_ZoomFactor(&level))) {
                // The user's own zoom (Ctrl and the wheel) is the page's, and the next page, a
                // reload too, would go back to the window's: it becomes the window's.
                if (auto self = weak.lock(); self && level != self->zoom_level_) {
                  self->zoom_level_ = level;
                  controller->put_ZoomFactor(level);
                }
                write_zoom_level(file, level);
              }
              return S_OK;
            })
            .Get(),
        &token);
  }

  // Pages send a host command's name with window.chrome.webview.postMessage(name). Only the
  // top-level document posts here; its address is the message's Source (the document that sent
  // it, whatever the view is loading meanwhile), which must be one of our own pages and the one
  // this window was made for: our page of another window does not use this window's commands.
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr, text = nullptr;
    args->get_Source(&source);
    const std::string sender = take_co_string(source);
    if (FAILED(args->TryGetWebMessageAsString(&text))) {
      CoTaskMemFree(text);
      return;
    }
    const std::string name = take_co_string(text);
    (void)receive_host_command(sender, name);  // the page does not wait for an answer
  }

  // The page assets, from inside the executable, at obrin://localhost/<name>.
  void serve_page_asset(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return;
    const auto name = local_asset_name(take_co_string(uri));
    const auto asset = name ? find_page_asset(*name) : std::nullopt;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!asset) {
      environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response);
    } else {
      ComPtr<IStream> content;
      content.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->content.data()),
                                       static_cast<UINT>(asset->content.size())));
      environment_->CreateWebResourceResponse(content.Get(), 200, L"OK", widen(asset_headers(asset->mime_type)).c_str(),
                                              &response);
    }
    if (response) args->put_Response(response.Get());
  }

  WebViewHooks web_view_hooks_;
  std::shared_ptr<WindowDownloads> downloads_;
  std::string address_;  // the address to open once the web view exists
  HBRUSH brush_ = nullptr;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  WebViewStage stage_ = WebViewStage::making;
  WindowFailure failure_;  // once failed
  bool maximize_when_shown_ = false;
  double zoom_level_ = DEFAULT_ZOOM;  // the level last given or reported
  bool fullscreen_ = false;
  LONG_PTR windowed_style_ = 0;
  WINDOWPLACEMENT windowed_placement_{};
  WPARAM last_size_kind_ = SIZE_RESTORED;
  UINT taskbar_button_created_ = 0;
  HICON marked_icon_ = nullptr;  // the overlay, made at the first count
  bool overlay_shown_ = false;
  std::wstring overlay_description_;
  NotificationPace pace_;
  bool fold_timer_set_ = false;
  unsigned fold_serial_ = 0;  // the latest fold shown
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return Win32WebViewWindow::procedure(window, message, wparam, lparam);
}

}  // namespace

WebViewStatus web_view_status(const NativeWindow& window) {
  const auto* own = dynamic_cast<const Win32WebViewWindow*>(&window);
  return own ? own->status() : WebViewStatus{WebViewProgress::failed, {WindowFailureReason::not_created, {}}};
}

WindowResult<void> wait_for_web_view(const NativeWindow& window, std::chrono::milliseconds limit) {
  const auto made = [&window] { return web_view_status(window).progress != WebViewProgress::pending; };
  switch (run_messages_until(made, limit)) {
    case MessageWaitEnd::done:
      break;
    case MessageWaitEnd::timed_out:
      return window_failed(WindowFailureReason::web_view_late);
    case MessageWaitEnd::quitting:
      return window_failed(WindowFailureReason::quitting);
  }
  if (auto now = web_view_status(window); now.progress == WebViewProgress::failed)
    return std::unexpected(std::move(now.failure));
  return {};
}

WindowResult<std::shared_ptr<NativeWindow>> make_webview_window(ComPtr<ICoreWebView2Environment> environment,
                                                                WindowSpec spec, WindowHooks hooks,
                                                                WebViewHooks web_view_hooks) {
  auto window = std::make_shared<Win32WebViewWindow>(std::move(spec), std::move(hooks), std::move(web_view_hooks));
  if (auto built = window->build(std::move(environment)); !built) return std::unexpected(std::move(built.error()));
  return std::shared_ptr<NativeWindow>(window);
}

}  // namespace obrin::windows
