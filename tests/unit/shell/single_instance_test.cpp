/*
 * Claims an identifier several times within one process to play the first and later copies of the
 * program. The first claim gets a claim object and a callback; a later one sends its Handover to
 * that callback and gets a result without a claim.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace obrin {
namespace {

struct Inbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Handover> messages;

  // The predicate is checked before sleeping, so a message that arrived earlier is not missed.
  // After ten seconds without one the result is empty and the test fails instead of hanging.
  std::optional<Handover> wait_for_first() {
    std::unique_lock guard(lock);
    if (!arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !messages.empty(); })) return std::nullopt;
    return messages.front();
  }
};

TEST(SingleInstance, LaterCopyHandsOverItsArgumentsAndWorkingDirectory) {
  Inbox inbox;
  // The callback refers to inbox, which is declared first and therefore outlives the claim.
  auto first = claim_single_instance("chat.obrin.test", {"/first", {"obrin"}}, [&](Handover message) {
    std::lock_guard guard(inbox.lock);
    inbox.messages.push_back(std::move(message));
    inbox.arrived.notify_all();
  });
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->claim);

  // A non-ASCII path and an empty argument in the middle must arrive unchanged.
  const Handover later{"/home/user/Документы", {"obrin", "--server=https://other.example.org/", "", "--autostart"}};
  auto second = claim_single_instance("chat.obrin.test", later, [](Handover) { ADD_FAILURE() << "not the first"; });
  ASSERT_TRUE(second) << second.error();
  // Being a later copy is a success without a claim, not an error.
  EXPECT_FALSE(second->claim);

  auto received = inbox.wait_for_first();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_directory, later.working_directory);
  EXPECT_EQ(received->arguments, later.arguments);
}

TEST(SingleInstance, ClaimEndsWithTheFirstCopy) {
  {
    // The inner scope destroys this claim before the next one is tried.
    auto first = claim_single_instance("chat.obrin.test", {"/", {"obrin"}}, [](Handover) {});
    ASSERT_TRUE(first && first->claim);
  }
  // A stale socket file of the ended copy does not stop the next one from claiming.
  auto next = claim_single_instance("chat.obrin.test", {"/", {"obrin"}}, [](Handover) {});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->claim);
}

TEST(SingleInstance, OtherIdentifiersDoNotMeet) {
  auto one = claim_single_instance("chat.obrin.one", {"/", {"obrin"}}, [](Handover) {});
  auto two = claim_single_instance("chat.obrin.two", {"/", {"obrin"}}, [](Handover) {});
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(one->claim);
  EXPECT_TRUE(two->claim);
}

}  // namespace
}  // namespace obrin
