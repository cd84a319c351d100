#include "platform/linux/engine_allocator_parking.h"

#include <dlfcn.h>

namespace obrin::linux_desktop {

AllocatorSteps find_engine_allocator() {
  AllocatorSteps steps;
  steps.release_now =
      reinterpret_cast<AllocatorSteps::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_run_synchronously_now"));
  steps.park = reinterpret_cast<AllocatorSteps::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_suspend"));
  steps.unpark = reinterpret_cast<AllocatorSteps::Step>(dlsym(RTLD_DEFAULT, "pas_scavenger_resume"));
  return steps;
}

AllocatorParking::AllocatorParking(AllocatorSteps steps) : steps_(steps) {
  if (steps_.usable()) thread_ = std::thread([this] { run(); });
}

AllocatorParking::~AllocatorParking() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

AllocatorParking& AllocatorParking::engine() {
  // Never destroyed: at exit the parking thread may still be waiting for the allocator's thread.
  static auto* const parking = new AllocatorParking(find_engine_allocator());
  return *parking;
}

void AllocatorParking::hold() {
  {
    std::lock_guard lock(mutex_);
    ++holders_;
  }
  wake_.notify_all();
}

void AllocatorParking::let_go() {
  {
    std::lock_guard lock(mutex_);
    if (holders_ > 0) --holders_;
    release_again_ = release_again_ && holders_ > 0;
  }
  wake_.notify_all();
}

void AllocatorParking::release_again() {
  {
    std::lock_guard lock(mutex_);
    if (holders_ > 0) release_again_ = true;
  }
  wake_.notify_all();
}

bool AllocatorParking::caught_up() const { return !busy_ && parked_ == (holders_ > 0) && !release_again_; }

bool AllocatorParking::settled_within(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, limit, [this] { return caught_up(); });
}

// Requests that come while a step is under way are coalesced: only the state wanted at the end
// counts, so a window hidden and shown again many times in a row costs at most one more round.
void AllocatorParking::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !caught_up(); });
    if (stopping_) break;
    const bool want_parked = holders_ > 0;
    const bool again = release_again_ && parked_ && want_parked;
    release_again_ = false;
    busy_ = true;
    lock.unlock();
    if (want_parked && !parked_) {
      steps_.release_now();
      steps_.park();
    } else if (!want_parked && parked_) {
      steps_.unpark();
    } else if (again) {
      steps_.unpark();
      steps_.release_now();
      steps_.park();
    }
    lock.lock();
    parked_ = want_parked;
    busy_ = false;
    done_.notify_all();
  }
  // The allocator is never left parked by us.
  if (parked_) steps_.unpark();
}

}  // namespace obrin::linux_desktop
