#include "platform/windows/browser_process.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/windows/later_version.h"

namespace obrin::windows {

struct BrowserProcessWatch::State {
  bool ended = false;
  std::vector<std::function<void()>> waiting;
  UINT_PTR timer = 0;

  void run_waiting() {
    if (timer) KillTimer(nullptr, timer);
    forget_timer();
    auto work = std::exchange(waiting, {});
    for (auto& each : work) each();
  }
  void forget_timer();
};

namespace {

// The thread's timers by their number: a timer without a window carries no data of its own.
std::map<UINT_PTR, std::weak_ptr<BrowserProcessWatch::State>>& timers() {
  static std::map<UINT_PTR, std::weak_ptr<BrowserProcessWatch::State>> all;  // the event-loop thread's only
  return all;
}

void CALLBACK limit_passed(HWND, UINT, UINT_PTR timer, DWORD) {
  auto found = timers().find(timer);
  if (found == timers().end()) return;
  auto state = found->second.lock();
  KillTimer(nullptr, timer);
  timers().erase(found);
  if (!state) return;
  state->timer = 0;
  state->run_waiting();
}

}  // namespace

void BrowserProcessWatch::State::forget_timer() {
  if (timer) timers().erase(timer);
  timer = 0;
}

BrowserProcessWatch::BrowserProcessWatch(ComPtr<ICoreWebView2Environment> environment)
    : state_(std::make_shared<State>()) {
  if (environment)
    environment_ = later_version<ICoreWebView2Environment5>(environment.Get(), IID_ICoreWebView2Environment5);
  if (!environment_) {
    state_->ended = true;  // no way to hear it: nothing to wait for
    return;
  }
  std::weak_ptr<State> weak = state_;
  const HRESULT added = environment_->add_BrowserProcessExited(
      callback<ICoreWebView2BrowserProcessExitedEventHandler, IID_ICoreWebView2BrowserProcessExitedEventHandler>(
          [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            auto state = weak.lock();
            if (!state || state->ended) return S_OK;
            state->ended = true;
            // Not inside the runtime's own event.
            const UINT_PTR soon = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, limit_passed);
            if (!soon) return state->run_waiting(), S_OK;
            if (state->timer) {
              KillTimer(nullptr, state->timer);
              state->forget_timer();
            }
            state->timer = soon;
            timers()[soon] = state;
            return S_OK;
          })
          .Get(),
      &token_);
  if (FAILED(added)) {
    environment_.Reset();
    state_->ended = true;
  }
}

BrowserProcessWatch::~BrowserProcessWatch() {
  if (environment_) environment_->remove_BrowserProcessExited(token_);
  if (state_->timer) KillTimer(nullptr, state_->timer);
  state_->forget_timer();
}

void BrowserProcessWatch::when_ended(std::function<void()> work, std::chrono::milliseconds limit) {
  state_->waiting.push_back(std::move(work));
  if (state_->timer) return;  // already due, soon or at the limit
  const auto wait = state_->ended ? std::chrono::milliseconds(USER_TIMER_MINIMUM) : limit;
  state_->timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count()), limit_passed);
  if (!state_->timer) return state_->run_waiting();
  timers()[state_->timer] = state_;
}

}  // namespace obrin::windows
