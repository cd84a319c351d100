// Parking the web engine's allocator thread while no window is shown (see gtk_hidden_relief.h),
// from a thread of our own. Parking waits for that thread to end its current sleep, which in its
// deep sleep lasts up to ten seconds; the event loop must never wait for it, so every request
// here only records what is wanted and returns, and the parking thread catches up in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace obrin::linux_desktop {

// The allocator's three entry points; all null where the engine has no such allocator.
struct AllocatorSteps {
  using Step = void (*)();
  Step release_now = nullptr;  // hand freed memory back to the system at once
  Step park = nullptr;         // stop the returning thread; waits until it has stopped
  Step unpark = nullptr;       // let it run again
  bool usable() const { return release_now && park && unpark; }
};

// The engine's allocator of this process, looked up at run time (it exports no public switch).
AllocatorSteps find_engine_allocator();

class AllocatorParking {
 public:
  explicit AllocatorParking(AllocatorSteps steps);
  ~AllocatorParking();  // waits for the step under way; the engine's instance is never destroyed
  AllocatorParking(const AllocatorParking&) = delete;
  AllocatorParking& operator=(const AllocatorParking&) = delete;

  // The one for the engine's allocator, shared by every window of the process.
  static AllocatorParking& engine();

  // Every call returns at once. The allocator stays parked while it has at least one holder.
  void hold();
  void let_go();
  // While held: what was freed since it was parked goes back too (let go, released, parked again).
  void release_again();

  // Whether the parking thread has caught up with every request within the time (tests).
  bool settled_within(std::chrono::milliseconds limit);

 private:
  void run();
  bool caught_up() const;

  const AllocatorSteps steps_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  int holders_ = 0;
  bool parked_ = false;  // as the parking thread last left it
  bool release_again_ = false;
  bool busy_ = false;  // a step is under way
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace obrin::linux_desktop
