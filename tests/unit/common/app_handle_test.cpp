#include <gtest/gtest.h>

#include <thread>

#include "common/app.h"
#include "support/fake_shell.h"

namespace obrin {
namespace {

// The test kit's shell runs posted work on a thread of its own, standing in for the event loop.
using test_support::FakeShell;

struct Counter {
  int value;
};

TEST(AppHandle, FirstRegisteredStateWinsAndCopiesShareIt) {
  AppHandle app(std::make_shared<FakeShell>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_EQ(app.try_state<Counter>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
  AppHandle copy = app;
  copy.state<Counter>().value += 10;
  EXPECT_EQ(app.state<Counter>().value, 11);
}

TEST(AppHandleDeathTest, ReadingAnUnregisteredStateEndsTheProgram) {
  AppHandle app(std::make_shared<FakeShell>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_DEATH(app.state<Counter>(), "state read before it was registered");
}

TEST(AppHandle, RunsWorkOnTheEventLoopAndWaitsForItsResult) {
  AppHandle app(std::make_shared<FakeShell>(), {"OBRIN", "0.1.3", "chat.obrin.client"});
  EXPECT_FALSE(app.on_event_loop_thread());
  bool ran_on_loop = app.run_on_event_loop_and_wait([&] { return app.on_event_loop_thread(); });
  EXPECT_TRUE(ran_on_loop);
  // From the loop itself the work runs at once instead of waiting on itself.
  int nested = app.run_on_event_loop_and_wait([&] { return app.run_on_event_loop_and_wait([] { return 7; }); });
  EXPECT_EQ(nested, 7);
}

}  // namespace
}  // namespace obrin
