// Waiting in tests: poll a condition until it holds or the deadline passes. The one wait of the
// test tree, for both systems' tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace obrin::test_support {

// Answers the condition's last value: one more look after the deadline, so that a condition
// that came true during the last sleep is not missed.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace obrin::test_support
