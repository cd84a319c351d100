// The event loop: work from other threads runs on the loop's thread in the order posted, and an
// exit request ends the loop with its code after the work posted before it.
#include "platform/windows/event_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace obrin::windows {
namespace {

TEST(EventLoop, RunsPostedWorkInOrderOnItsThreadAndEndsWithTheCode) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop) << loop.error();
  EventLoop& l = **loop;
  std::vector<int> order;
  bool all_on_loop = true;
  std::thread worker;
  const int code = l.run([&] {
    EXPECT_TRUE(l.on_loop_thread());
    worker = std::thread([&] {
      EXPECT_FALSE(l.on_loop_thread());
      for (int i = 0; i < 100; ++i)
        l.post([&, i] {
          all_on_loop = all_on_loop && l.on_loop_thread();
          order.push_back(i);
        });
      l.request_exit(7);
      l.post([&] { order.push_back(-1); });  // after the exit request: dropped
    });
  });
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(all_on_loop);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace obrin::windows
