// The first copy's side of a hand-over in the single-instance tests: what its handler received,
// and a wait for the first message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/single_instance.h"

namespace obrin::contract {

struct Inbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Handover> messages;

  // The first copy's hand-over handler, filling this inbox.
  std::function<void(Handover)> receiver() {
    return [this](Handover message) {
      std::lock_guard guard(lock);
      messages.push_back(std::move(message));
      arrived.notify_all();
    };
  }
  std::optional<Handover> wait_for_first() {
    std::unique_lock guard(lock);
    if (!arrived.wait_for(guard, std::chrono::seconds(30), [&] { return !messages.empty(); })) return std::nullopt;
    return messages.front();
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return messages.size();
  }
};

}  // namespace obrin::contract
