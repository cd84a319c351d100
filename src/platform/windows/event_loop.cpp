/*
 * Runs posted work and window messages on one thread. Work from other threads goes into a locked
 * queue, and a message to the hidden window makes drain run it. An exit request is itself queued
 * work that marks the loop ended and posts the quit message on which run returns. A bounded wait
 * can also pump the same thread's messages, with hold and release keeping posted work out
 * meanwhile.
 */
#include "platform/windows/event_loop.h"

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

constexpr UINT WORK_POSTED = WM_APP + 1;
constexpr const wchar_t* CLASS_NAME = L"chat.obrin.client-loop";

}  // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
  std::unique_ptr<EventLoop> loop(new EventLoop());
  loop->thread_ = GetCurrentThreadId();
  // The loop lives on the heap, so self and the address of handler_ stay valid when the unique_ptr
  // is moved to the caller.
  loop->handler_ = [self = loop.get()](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WORK_POSTED) return std::nullopt;
    self->drain();
    return 0;
  };
  auto window = create_hidden_window(CLASS_NAME, L"", 0, HWND_MESSAGE, &loop->handler_);
  if (!window) return fail("cannot start the event loop: " + window.error());
  loop->window_ = *window;
  return loop;
}

EventLoop::~EventLoop() {
  {
    // Ended before the window goes, so that a later post finds ended_ set and queues nothing.
    std::lock_guard hold(lock_);
    ended_ = true;
    queue_.clear();
  }
  if (window_) DestroyWindow(window_);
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

void EventLoop::release() {
  if (held_ > 0 && --held_ == 0) PostMessageW(window_, WORK_POSTED, 0, 0);  // what waited meanwhile
}

void EventLoop::drain() {
  for (;;) {
    // Tested before each item, since the item just run may have called hold.
    if (held_ > 0) return;
    std::function<void()> work;
    {
      std::lock_guard hold(lock_);
      // Work queued behind an exit request never runs, as work posted after it is dropped.
      if (queue_.empty() || ended_) return;
      // Moved out and run without the lock, because work may itself call post, which takes the
      // same mutex.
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
    // The quit message goes to the calling thread's queue, so this has to run as work on the loop
    // thread.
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

MessageWaitEnd run_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  for (;;) {
    // Tested before the deadline, so even a zero limit answers done when the condition already
    // holds.
    if (done()) return MessageWaitEnd::done;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return MessageWaitEnd::timed_out;
    // Only the time left is waited: with a limit of 1000 ms, a message after 400 ms leaves 600.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message;
    // The queue is emptied before the next wait, which wakes for new input and not for messages
    // already seen.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return MessageWaitEnd::quitting;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace obrin::windows
