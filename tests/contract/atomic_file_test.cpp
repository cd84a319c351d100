// Replacing a file, on both systems: the new content whole, the folders made, the old content
// kept on failure, and never a temporary file left beside it.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/isolated_home.h"

namespace obrin {
namespace {

namespace fs = std::filesystem;

// Writes files under the isolated home with write_file_atomically and replace_file_atomically,
// then looks at what is left on disk. The first test writes one or more contents to the same file
// and reads each back; the second puts an obstacle in the way and checks the error and that the
// obstacle survived. Both compare the folder's listing, so a leftover temporary file shows up as
// an extra name. Each case has its own numbered folder, so no case sees another's files.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted because directory_iterator promises no order and the lists are compared whole. It lists
// names that start with a dot too.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(AtomicFileContract, Writes) {
  struct Case {
    std::string name;
    fs::path file;  // under the case's own folder
    std::vector<std::string> writes;
  };
  // The case of raw bytes gives its length, 10, because a string built from the bare literal would
  // end at the zero after "sec".
  const Case cases[] = {
      {"a new file in folders that do not exist yet", fs::path("new folder") / "deeper" / "state.json", {"first"}},
      {"a replacement", "state.json", {"old", "new, whole"}},
      {"a longer content, then a shorter", "state.json", {std::string(100000, 'l'), "short"}},
      {"bytes as they are", "state.json", {std::string("sec\0ond\r\n\xff", 10)}},
      {"empty content", "state.json", {"something", ""}},
      {"a Russian name", fs::path(u8"настройки.json"), {"да"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = test::isolated_home() / ("writes-" + std::to_string(++number));
    const fs::path file = folder / c.file;
    for (const auto& content : c.writes) {
      auto written = write_file_atomically(file, content);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(read(file), content);
    }
    // The parent of file, not folder: in the first case the file lies two levels down, in "new
    // folder/deeper".
    EXPECT_EQ(entries(file.parent_path()), std::vector<fs::path>{file.filename()}) << "a temporary file stayed";
  }
}

TEST(AtomicFileContract, AFailureKeepsTheOldContentAndNamesThePlace) {
  struct Case {
    std::string name;
    fs::path target;          // relative to the case's folder, which holds "kept.json" (content "old")
    fs::path in_the_way;      // a folder made first ("name/inside"), or a file when it ends in ".file"
    std::string error_start;  // {place}: target, or its folder
  };
  const Case cases[] = {
      {"a folder in the file's place", "kept.json", "kept.json", "cannot replace "},
      {"a file in the folder's place", fs::path("blocked.file") / "state.json", "blocked.file", "cannot create "},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = test::isolated_home() / ("failures-" + std::to_string(++number));
    const fs::path target = folder / c.target;
    // The path the error must name: the target when a folder sits in its place, the parent when a
    // file keeps that folder from being made.
    fs::path place = target;
    if (c.in_the_way.extension() == ".file") {
      ASSERT_TRUE(write_file_atomically(folder / c.in_the_way, "old"));
      place = target.parent_path();
    } else {
      fs::create_directories(folder / c.in_the_way / "inside");
    }
    // Taken once the obstacle stands, so the later comparison shows a leftover as well as a loss.
    const auto before = entries(folder);
    auto replaced = replace_file_atomically(target, "new", FileReaders::owner);
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().system_error, 0);
    EXPECT_TRUE(replaced.error().text.starts_with(c.error_start + place.string() + ": ")) << replaced.error().text;
    EXPECT_EQ(entries(folder), before) << "a temporary file stayed";
    if (c.in_the_way.extension() == ".file")
      EXPECT_EQ(read(folder / c.in_the_way), "old");
    else
      EXPECT_TRUE(fs::is_directory(folder / c.in_the_way / "inside"));
  }
}

}  // namespace
}  // namespace obrin
