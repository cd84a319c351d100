#include "platform/windows/event_loop.h"

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

constexpr UINT WORK_POSTED = WM_APP + 1;
constexpr const wchar_t* CLASS_NAME = L"chat.obrin.client-loop";

}  // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = CLASS_NAME;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot start the event loop: " + system_message(GetLastError()));
  std::unique_ptr<EventLoop> loop(new EventLoop());
  loop->thread_ = GetCurrentThreadId();
  loop->window_ = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, loop.get());
  if (!loop->window_) return fail("cannot start the event loop: " + system_message(GetLastError()));
  return loop;
}

EventLoop::~EventLoop() {
  {
    std::lock_guard hold(lock_);
    ended_ = true;
    queue_.clear();
  }
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK EventLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WORK_POSTED) {
    if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->drain();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard hold(lock_);
    if (ended_) return;
    queue_.push_back(std::move(work));
  }
  // One wake-up per work item; drain takes whatever is queued, so extra wake-ups are harmless.
  PostMessageW(window_, WORK_POSTED, 0, 0);
}

void EventLoop::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard hold(lock_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void EventLoop::request_exit(int code) {
  // Queued behind the work already posted, so an exit asked during setup comes after setup.
  post([this, code] {
    {
      std::lock_guard hold(lock_);
      ended_ = true;
    }
    PostQuitMessage(code);
  });
}

int EventLoop::run(std::function<void()> when_ready) {
  post(std::move(when_ready));
  MSG message;
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return code;
}

}  // namespace obrin::windows
