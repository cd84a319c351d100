// One copy per user, on both systems: the first copy claims, a later copy (a real second
// process) hands over its working folder and arguments, a copy that ends without its clean-up
// leaves the claim to the next one, and other identifiers never meet.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "contract/backend.h"
#include "contract/handover_inbox.h"
#include "support/isolated_home.h"

namespace obrin {
namespace {

using contract::Inbox;

// Names are per user session on Windows: each test takes its own.
std::string fresh_identifier() {
  std::random_device random;
  return "chat.obrin.contract-" + std::to_string(contract::own_pid()) + "-" + std::to_string(random());
}

TEST(SingleInstanceContract, ALaterCopyHandsOverItsFolderAndArguments) {
  struct Case {
    std::string name;
    std::u8string folder;  // under the test's home
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"plain", u8"plain", {"--autostart"}},
      {"spaces, an empty argument, Russian",
       u8"Документы и папки",
       {"--server=https://other.example.org/", "", "два слова", "--autostart"}},
      {"quotes and backslashes", u8"q", {"say \"hi\"", "C:\\end\\", "\\\\"}},
      {"no arguments of its own", u8"none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string identifier = fresh_identifier();
    Inbox inbox;
    auto first = claim_single_instance(identifier, {"/first", {"obrin"}, {}}, inbox.receiver());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->claim);

    const auto folder = test::isolated_home() / std::filesystem::path(c.folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments{"handover", identifier};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    contract::Child later(contract::helper_program(), arguments, folder);
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.wait(), 0) << "the later copy did not hand over";

    auto received = inbox.wait_for_first();
    ASSERT_TRUE(received);
    EXPECT_TRUE(std::filesystem::equivalent(contract::utf8_path(received->working_directory), folder))
        << received->working_directory;
    ASSERT_FALSE(received->arguments.empty());
    EXPECT_EQ(std::vector<std::string>(received->arguments.begin() + 1, received->arguments.end()), arguments);
    EXPECT_EQ(inbox.count(), 1u);
  }
}

TEST(SingleInstanceContract, ACopyThatEndsWithoutCleanUpLeavesTheClaimToTheNext) {
  const std::string identifier = fresh_identifier();
  {
    contract::Child alone(contract::helper_program(), {"handover", identifier});
    ASSERT_TRUE(alone.started());
    EXPECT_EQ(alone.wait(), 3) << "nobody to hand over to: it was the first copy";
  }
  Inbox inbox;
  auto next = claim_single_instance(identifier, {"/", {"obrin"}, {}}, inbox.receiver());
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(next->claim);
  // And it is reachable.
  contract::Child later(contract::helper_program(), {"handover", identifier, "again"});
  EXPECT_EQ(later.wait(), 0);
  auto received = inbox.wait_for_first();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->arguments.back(), "again");
}

TEST(SingleInstanceContract, OtherIdentifiersDoNotMeet) {
  auto one = claim_single_instance(fresh_identifier(), {"/", {"obrin"}, {}}, [](Handover) {});
  auto two = claim_single_instance(fresh_identifier(), {"/", {"obrin"}, {}}, [](Handover) {});
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(one->claim);
  EXPECT_TRUE(two->claim);
}

}  // namespace
}  // namespace obrin
