// The web view's browser process holds the profile folder until it has ended with all its helper
// processes, which the environment's BrowserProcessExited tells. An environment made on the same
// folder before that would bind to the process that is going, so a new one waits for the word.
#pragma once

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/windows/com_callback.h"

namespace obrin::windows {

// How long the word may take before the program tries all the same (a runtime that never says
// it would otherwise leave the window blank for good).
inline constexpr std::chrono::seconds BROWSER_EXIT_LIMIT{20};

class BrowserProcessWatch {
 public:
  // Listens to the environment's browser process from now on; the event-loop thread only.
  explicit BrowserProcessWatch(ComPtr<ICoreWebView2Environment> environment);
  ~BrowserProcessWatch();
  BrowserProcessWatch(const BrowserProcessWatch&) = delete;
  BrowserProcessWatch& operator=(const BrowserProcessWatch&) = delete;

  // Runs the work once, on this thread, from its messages: when the process has ended (soon,
  // when it has already), or when the limit has passed. An environment that cannot tell (a
  // runtime without the event) counts as ended.
  void when_ended(std::function<void()> work, std::chrono::milliseconds limit = BROWSER_EXIT_LIMIT);

  struct State;

 private:
  ComPtr<ICoreWebView2Environment5> environment_;
  EventRegistrationToken token_{};
  std::shared_ptr<State> state_;
};

}  // namespace obrin::windows
