// The file steps of a download against the real file system: the hidden file, the name it gets
// when complete, never over a file there, and nothing left after a failure.
#include "platform/linux/download_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/download_rules.h"
#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::isolated_home() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The folder's entries, hidden ones too.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }
  // A complete transfer of text under name.
  fs::path transfer(const std::string& name, const std::string& text) {
    auto partial = reserve_partial_download(folder_, name);
    EXPECT_TRUE(partial) << (partial ? "" : partial.error());
    write_file(partial->partial, text);
    auto saved = publish_download(*partial);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    return saved ? *saved : fs::path();
  }
  fs::path folder_;
};

TEST_F(DownloadFile, TheTransferGoesToAHiddenFileOfTheUsersOwnAndTakesItsNameWhenComplete) {
  auto partial = reserve_partial_download(folder_, "notes.txt");
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(partial->partial, folder_ / ".notes.txt.obrin-part");
  struct stat info {};
  ASSERT_EQ(::stat(partial->partial.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(entries(), std::set<std::string>{".notes.txt.obrin-part"}) << "nothing under the real name meanwhile";

  write_file(partial->partial, "complete");
  auto saved = publish_download(*partial);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder_ / "notes.txt");
  EXPECT_EQ(read_file(*saved), "complete");
  EXPECT_EQ(entries(), std::set<std::string>{"notes.txt"});
}

TEST_F(DownloadFile, TwoTransfersOfOneNameNeverShareTheHiddenFile) {
  auto first = reserve_partial_download(folder_, "notes.txt");
  auto second = reserve_partial_download(folder_, "notes.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->partial, folder_ / ".notes.txt.1.obrin-part");
  // One planted by someone else, even a link to elsewhere, is passed over and left as it is.
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_symlink(elsewhere, folder_ / ".notes.txt.2.obrin-part");
  auto third = reserve_partial_download(folder_, "notes.txt");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->partial, folder_ / ".notes.txt.3.obrin-part");
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(DownloadFile, ACompleteFileNeverReplacesOneThatIsThere) {
  write_file(folder_ / "notes.txt", "the user's own");
  write_file(folder_ / "notes (1).txt", "an earlier download");
  // A link under the next name is a file there too: not followed, not replaced.
  const fs::path target = folder_ / "target-of-link";
  fs::create_symlink(target, folder_ / "notes (2).txt");

  EXPECT_EQ(transfer("notes.txt", "new"), folder_ / "notes (3).txt");
  EXPECT_EQ(transfer("notes.txt", "newer"), folder_ / "notes (4).txt");
  EXPECT_EQ(read_file(folder_ / "notes.txt"), "the user's own");
  EXPECT_EQ(read_file(folder_ / "notes (1).txt"), "an earlier download");
  EXPECT_EQ(fs::read_symlink(folder_ / "notes (2).txt"), target);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_file(folder_ / "notes (3).txt"), "new");
  EXPECT_EQ(read_file(folder_ / "notes (4).txt"), "newer");
  EXPECT_EQ(entries().size(), 5u) << "no hidden file left";
}

// "Save as": exactly the file the user chose, over one there only with the user's agreement.
TEST_F(DownloadFile, ASavedAsFileGoesExactlyWhereChosenAndReplacesOnlyWhatTheUserAgreedTo) {
  struct Case {
    const char* place;
    const char* there;  // the file's content before, nullptr: none
    bool replace;
    bool saved;
    const char* after;
  };
  const Case cases[] = {
      {"a new file", nullptr, false, true, "new"},
      {"a file the dialog asked to replace", "old", true, true, "new"},
      // one that appeared after the dialog was answered: the user never agreed to lose it
      {"a file that came meanwhile", "old", false, false, "old"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path chosen = folder_ / "кот.png";
    if (c.there) write_file(chosen, c.there);
    auto partial = reserve_partial_download(folder_, "кот.png");
    ASSERT_TRUE(partial) << partial.error();
    write_file(partial->partial, "new");
    auto saved = publish_download_as(*partial, chosen, c.replace);
    EXPECT_EQ(static_cast<bool>(saved), c.saved) << c.place;
    if (saved) {
      EXPECT_EQ(*saved, chosen) << c.place;
    } else {
      discard_partial_download(*partial);
    }
    EXPECT_EQ(read_file(chosen), c.after) << c.place;
    EXPECT_EQ(entries(), std::set<std::string>{"кот.png"}) << c.place;
  }
}

// A name the user chose in the dialog may be as long as the system allows; its hidden file beside
// it must still fit.
TEST_F(DownloadFile, ANameAsLongAsTheSystemAllowsIsSavedToo) {
  std::string longest;
  while (longest.size() + 2 <= 251) longest += "ж";
  longest += ".png";  // 254 bytes
  auto partial = reserve_partial_download(folder_, longest);
  ASSERT_TRUE(partial) << partial.error();
  write_file(partial->partial, "new");
  auto saved = publish_download_as(*partial, folder_ / longest, false);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(folder_ / longest), "new");
  EXPECT_EQ(entries(), std::set<std::string>{longest});
}

TEST_F(DownloadFile, TransfersCompletingAtOnceEachGetANameOfTheirOwn) {
  constexpr int COUNT = 16;
  std::vector<PartialDownload> partials;
  for (int i = 0; i < COUNT; ++i) {
    auto partial = reserve_partial_download(folder_, "report.pdf");
    ASSERT_TRUE(partial);
    write_file(partial->partial, std::to_string(i));
    partials.push_back(*partial);
  }
  std::vector<fs::path> saved(COUNT);
  std::vector<std::thread> threads;
  for (int i = 0; i < COUNT; ++i)
    threads.emplace_back([&, i] {
      auto where = publish_download(partials[i]);
      if (where) saved[i] = *where;
    });
  for (auto& thread : threads) thread.join();
  std::set<fs::path> names(saved.begin(), saved.end());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(COUNT));
  for (int i = 0; i < COUNT; ++i) EXPECT_EQ(read_file(saved[i]), std::to_string(i)) << saved[i];
  EXPECT_EQ(entries().size(), static_cast<std::size_t>(COUNT));
}

TEST_F(DownloadFile, AFailedTransferLeavesNothing) {
  auto partial = reserve_partial_download(folder_, "cut.bin");
  ASSERT_TRUE(partial);
  write_file(partial->partial, "half of it");
  discard_partial_download(*partial);
  EXPECT_TRUE(entries().empty());
  discard_partial_download(*partial);  // already gone: nothing to do

  // The hidden file went away under the transfer: nothing appears under the real name.
  auto gone = reserve_partial_download(folder_, "cut.bin");
  ASSERT_TRUE(gone);
  fs::remove(gone->partial);
  EXPECT_FALSE(publish_download(*gone));
  EXPECT_TRUE(entries().empty());

  EXPECT_FALSE(reserve_partial_download(folder_ / "missing", "cut.bin"));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(DownloadFile, TheFreeSpaceOfTheFoldersDisk) {
  EXPECT_TRUE(free_disk_bytes(folder_).has_value());
  EXPECT_FALSE(free_disk_bytes(folder_ / "missing").has_value());
}

TEST_F(DownloadFile, TheDownloadFolderIsTheDesktopsOwnElseAFolderInTheHome) {
  const fs::path home = folder_ / "home";
  fs::create_directories(home);
  const std::string xdg = (home / "Мои загрузки").string();
  EXPECT_EQ(choose_download_folder(xdg.c_str(), home), home / "Мои загрузки");
  EXPECT_TRUE(fs::is_directory(home / "Мои загрузки"));
  // The desktop's folder set to the home itself, or not set: never the home, where the user's
  // own files are.
  const std::string home_text = home.string(), home_slash = home.string() + "/";
  EXPECT_EQ(choose_download_folder(home_text.c_str(), home), home / "Загрузки");
  EXPECT_EQ(choose_download_folder(home_slash.c_str(), home), home / "Загрузки");
  EXPECT_TRUE(fs::is_directory(home / "Загрузки"));
  fs::remove(home / "Загрузки");
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(choose_download_folder(nullptr, home), home / "Downloads");
  EXPECT_EQ(choose_download_folder("", home), home / "Downloads");
  fs::create_directories(home / "Загрузки");
  EXPECT_EQ(choose_download_folder(nullptr, home), home / "Загрузки");
}

}  // namespace
}  // namespace obrin::linux_desktop
