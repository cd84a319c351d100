#include "common/app.h"

#include <gtest/gtest.h>

#include <thread>

namespace obrin {
namespace {

// Runs posted work on a thread of its own, standing in for the event loop.
class LoopBackend final : public AppBackend {
 public:
  ~LoopBackend() override {
    post_to_event_loop({});
    loop_.join();
  }
  std::shared_ptr<Window> find_window(std::string_view) override { return nullptr; }
  void post_to_event_loop(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }
  bool on_event_loop_thread() const override { return std::this_thread::get_id() == loop_.get_id(); }
  void request_exit(int) override {}
  Result<std::filesystem::path> config_dir() const override { return fail("none"); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> queue_;
  std::thread loop_{[this] {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty(); });
      auto work = std::move(queue_.front());
      queue_.erase(queue_.begin());
      lock.unlock();
      if (!work) return;
      work();
    }
  }};
};

struct Counter {
  int value;
};

TEST(AppHandle, FirstRegisteredStateWinsAndCopiesShareIt) {
  AppHandle app(std::make_shared<LoopBackend>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_EQ(app.try_state<Counter>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
  AppHandle copy = app;
  copy.state<Counter>().value += 10;
  EXPECT_EQ(app.state<Counter>().value, 11);
}

TEST(AppHandleDeathTest, ReadingAnUnregisteredStateEndsTheProgram) {
  AppHandle app(std::make_shared<LoopBackend>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_DEATH(app.state<Counter>(), "state read before it was registered");
}

TEST(AppHandle, RunsWorkOnTheEventLoopAndWaitsForItsResult) {
  AppHandle app(std::make_shared<LoopBackend>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_FALSE(app.on_event_loop_thread());
  bool ran_on_loop = app.run_on_event_loop_and_wait([&] { return app.on_event_loop_thread(); });
  EXPECT_TRUE(ran_on_loop);
  // From the loop itself the work runs at once instead of waiting on itself.
  int nested = app.run_on_event_loop_and_wait([&] { return app.run_on_event_loop_and_wait([] { return 7; }); });
  EXPECT_EQ(nested, 7);
}

}  // namespace
}  // namespace obrin
