// Parking the engine's allocator thread from a thread of our own, over stand-in steps whose
// parking waits at a gate the test opens, as the real one waits for the allocator's thread to
// end a sleep of up to ten seconds.
#include "platform/linux/engine_allocator_parking.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace obrin::linux_desktop {
namespace {

using namespace std::chrono_literals;

// The steps are plain functions, so what they share lives here.
struct Stand_in {
  std::mutex mutex;
  std::condition_variable opened;
  bool gate_open = true;
  std::vector<std::string> calls;

  void record(const char* step) {
    std::lock_guard lock(mutex);
    calls.push_back(step);
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void set_gate(bool open) {
    {
      std::lock_guard lock(mutex);
      gate_open = open;
    }
    opened.notify_all();
  }
};
Stand_in stand_in;

AllocatorSteps steps() {
  AllocatorSteps made;
  made.release_now = [] { stand_in.record("release"); };
  made.park = [] {
    std::unique_lock lock(stand_in.mutex);
    stand_in.opened.wait(lock, [] { return stand_in.gate_open; });
    stand_in.calls.push_back("park");
  };
  made.unpark = [] { stand_in.record("unpark"); };
  return made;
}

struct ParkingTest : ::testing::Test {
  ParkingTest() {
    stand_in.set_gate(true);
    std::lock_guard lock(stand_in.mutex);
    stand_in.calls.clear();
  }
  ~ParkingTest() override { stand_in.set_gate(true); }  // never leave the parking thread waiting
};

// Runs a request on a thread of its own and tells whether it came back while the gate is shut.
bool returns_at_once(const std::function<void()>& request) {
  auto done = std::async(std::launch::async, request);
  const bool at_once = done.wait_for(10s) == std::future_status::ready;
  if (!at_once) stand_in.set_gate(true);  // so that the request, and the test, can end
  return at_once;
}

TEST_F(ParkingTest, RequestsReturnWhileParkingStillWaitsForTheAllocatorsThread) {
  AllocatorParking parking(steps());
  stand_in.set_gate(false);
  EXPECT_TRUE(returns_at_once([&] { parking.hold(); }));
  EXPECT_FALSE(parking.settled_within(50ms)) << "the park is still under way";
  // Shown, hidden, shown again, and the release timer, all while the first park waits.
  EXPECT_TRUE(returns_at_once([&] {
    parking.let_go();
    parking.hold();
    parking.release_again();
    parking.let_go();
  }));
  stand_in.set_gate(true);
  ASSERT_TRUE(parking.settled_within(10s));
  // Caught up in order, coalesced: parked once, then let go as the window is shown now.
  EXPECT_EQ(stand_in.seen(), (std::vector<std::string>{"release", "park", "unpark"}));
}

TEST_F(ParkingTest, StepsComeInOrderAndBalanced) {
  struct Case {
    const char* what;
    std::vector<std::function<void(AllocatorParking&)>> requests;
    std::vector<std::string> calls;
  };
  auto hold = [](AllocatorParking& p) { p.hold(); };
  auto let_go = [](AllocatorParking& p) { p.let_go(); };
  auto again = [](AllocatorParking& p) { p.release_again(); };
  const Case cases[] = {
      {"hidden, shown", {hold, let_go}, {"release", "park", "unpark"}},
      {"hidden, released again, shown",
       {hold, again, let_go},
       {"release", "park", "unpark", "release", "park", "unpark"}},
      {"released again while not held: nothing", {again}, {}},
      {"two windows hidden, one shown: still parked", {hold, hold, let_go}, {"release", "park"}},
      {"let go without holding: nothing", {let_go, hold}, {"release", "park"}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(stand_in.mutex);
      stand_in.calls.clear();
    }
    {
      AllocatorParking parking(steps());
      for (const auto& request : c.requests) {
        request(parking);
        ASSERT_TRUE(parking.settled_within(10s)) << c.what;
      }
      EXPECT_EQ(stand_in.seen(), c.calls) << c.what;
    }
    // Ended while parked, it lets the allocator go.
    const auto after = stand_in.seen();
    const bool left_parked = !c.calls.empty() && c.calls.back() == "park";
    EXPECT_EQ(after.size(), c.calls.size() + (left_parked ? 1 : 0)) << c.what;
    if (left_parked) {
      EXPECT_EQ(after.back(), "unpark") << c.what;
    }
  }
}

TEST_F(ParkingTest, AnEngineWithoutTheAllocatorMakesEveryRequestANoOp) {
  AllocatorParking parking(AllocatorSteps{});
  parking.hold();
  parking.release_again();
  parking.let_go();
  EXPECT_TRUE(parking.settled_within(0ms));
  EXPECT_TRUE(stand_in.seen().empty());
}

}  // namespace
}  // namespace obrin::linux_desktop
