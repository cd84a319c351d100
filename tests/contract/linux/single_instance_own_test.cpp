// What only the Linux single instance does: the desktop's activation token travels with the
// hand-over, and a copy that crashed leaves a socket file that the next one takes over. The
// rest is tests/contract/single_instance_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "contract/handover_inbox.h"
#include "platform/single_instance.h"

namespace obrin {
namespace {

using contract::Inbox;

// A hand-over with an empty activation token, for cases that do not set one themselves.
Handover plain(std::string working_directory, std::vector<std::string> arguments) {
  return {std::move(working_directory), std::move(arguments), {}};
}

TEST(SingleInstance, LaterCopyHandsOverItsArgumentsWorkingDirectoryAndToken) {
  Inbox inbox;
  // The result must stay alive for the whole test, since its claim is what makes this the first
  // copy.
  auto first = claim_single_instance("chat.obrin.test", plain("/first", {"obrin"}), inbox.receiver());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->claim);

  // The values are chosen to be hard to carry across: a non-ASCII folder and an empty argument in
  // the middle of the list, which must neither vanish nor shift its neighbours.
  const Handover later{"/home/user/Документы",
                       {"obrin", "--server=https://other.example.org/", "", "--autostart"},
                       "launcher-42_TIME1234"};
  auto second = claim_single_instance("chat.obrin.test", later, [](Handover) { ADD_FAILURE() << "not the first"; });
  ASSERT_TRUE(second) << second.error();
  // Success without a claim means that another copy is running and has been handed the arguments.
  EXPECT_FALSE(second->claim);

  auto received = inbox.wait_for_first();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_directory, later.working_directory);
  EXPECT_EQ(received->arguments, later.arguments);
  EXPECT_EQ(received->activation_token, later.activation_token);
}

TEST(SingleInstance, LaterCopyPassesOnTheStartupIdItWasStartedWith) {
  Inbox inbox;
  auto first = claim_single_instance("chat.obrin.test", plain("/", {"obrin"}), inbox.receiver());
  ASSERT_TRUE(first && first->claim);

  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::setenv("DESKTOP_STARTUP_ID", "panel-7_TIME99", 1);
  // The hand-over carries no token, and XDG_ACTIVATION_TOKEN is unset, so the startup id in the
  // environment is what has to be passed on.
  auto second = claim_single_instance("chat.obrin.test", plain("/", {"obrin"}), [](Handover) {});
  ::unsetenv("DESKTOP_STARTUP_ID");
  // Checked only after the variable is removed again, so a failure here does not leave it set for
  // later tests.
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->claim);
  auto received = inbox.wait_for_first();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->activation_token, "panel-7_TIME99");
  EXPECT_TRUE(received->working_directory == "/" && received->arguments == std::vector<std::string>{"obrin"});
}

TEST(SingleInstance, NextCopyClaimsAfterACrashedCopyLeftItsSocket) {
  const std::filesystem::path socket = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "chat.obrin.test.socket";
  // A copy that dies without its clean-up: the lock goes with the process, the socket file stays.
  const pid_t crashed = ::fork();
  ASSERT_GE(crashed, 0);
  if (crashed == 0) {
    // _exit runs no destructors, so the claim is never released in an orderly way. The exit code
    // tells the parent whether the claim had succeeded: 0 if so, 3 if not.
    auto claimed = claim_single_instance("chat.obrin.test", plain("/", {"obrin"}), [](Handover) {});
    ::_exit(claimed && claimed->claim ? 0 : 3);
  }
  int status = 0;
  // Waiting for the child's end matters: until then it would still hold the lock and the next
  // claim would be refused.
  ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Makes sure the case is really set up; without a leftover socket the claim below would prove
  // nothing.
  ASSERT_TRUE(std::filesystem::is_socket(socket)) << "the crashed copy left no socket file";

  Inbox inbox;
  auto next = claim_single_instance("chat.obrin.test", plain("/", {"obrin"}), inbox.receiver());
  ASSERT_TRUE(next) << next.error();
  // The leftover file alone must not count as a running copy.
  ASSERT_TRUE(next->claim);
  // And it is reachable: a later copy's hand-over arrives.
  auto later = claim_single_instance("chat.obrin.test", plain("/later", {"obrin"}), [](Handover) {});
  ASSERT_TRUE(later && !later->claim);
  auto received = inbox.wait_for_first();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_directory, "/later");
}

}  // namespace
}  // namespace obrin
