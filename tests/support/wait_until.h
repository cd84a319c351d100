// Waiting in tests: poll a condition until it holds or the deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace obrin::test_support {

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace obrin::test_support
