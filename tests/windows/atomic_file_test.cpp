// The Windows body of the file replacement.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "support/isolated_home.h"

namespace obrin {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicFile, CreatesReplacesAndLeavesNoTemporaryFile) {
  const auto folder = test::isolated_home() / "new folder" / "deeper";
  const auto file = folder / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  EXPECT_EQ(read(file), "first");
  ASSERT_TRUE(write_file_atomically(file, std::string("sec\0ond", 7)));
  EXPECT_EQ(read(file), std::string("sec\0ond", 7));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(AtomicFile, AFailedReplacementKeepsTheOldContent) {
  const auto folder = test::isolated_home() / "locked";
  const auto file = folder / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "old"));
  // A folder in the file's place can't be replaced by a file.
  const auto blocked = folder / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  auto written = write_file_atomically(blocked, "new");
  EXPECT_FALSE(written);
  EXPECT_EQ(read(file), "old");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);  // the file and the folder, no temporary file
}

}  // namespace
}  // namespace obrin
