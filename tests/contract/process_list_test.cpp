// The process table, on both systems: a started program appears with its path in Windows
// form, the test itself is there, and a program that has ended is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "contract/backend.h"
#include "support/isolated_home.h"
#include "support/wait_until.h"

namespace obrin {
namespace {

std::optional<ProcessEntry> find(const ProcessTable& table, std::uint32_t pid) {
  for (const auto& entry : table.processes())
    if (entry.pid == pid) return entry;
  return std::nullopt;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(ProcessListContract, AStartedProgramAppearsWithItsPathAndGoesWhenItEnds) {
  auto table = contract::make_process_table();
  const auto stop = test::isolated_home() / "stop-waiting";
  std::optional<contract::Child> child;
  child.emplace(contract::helper_program(), std::vector<std::string>{"wait", stop.string()});
  ASSERT_TRUE(child->started());
  const std::uint32_t pid = child->pid();
  // Until the program has started, the process may still show the one that started it.
  const std::string expected = lower(contract::process_path_form(contract::helper_program()));
  std::optional<ProcessEntry> entry;
  const bool seen = test_support::wait_until([&] {
    table->refresh();
    entry = find(*table, pid);
    return entry && entry->path && lower(*entry->path) == expected;
  });
  ASSERT_TRUE(entry) << "the started program is not in the table";
  EXPECT_TRUE(seen) << (entry->path ? *entry->path : "no path") << " is not " << expected;
  EXPECT_TRUE(find(*table, contract::own_pid()));

  std::ofstream{stop};
  EXPECT_EQ(child->wait(), 0);
  child.reset();
  EXPECT_TRUE(test_support::wait_until([&] {
    table->refresh();
    return !find(*table, pid);
  }));
}

}  // namespace
}  // namespace obrin
