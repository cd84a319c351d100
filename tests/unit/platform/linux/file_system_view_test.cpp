#include "platform/linux/file_system_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "game/classifier.h"
#include "platform/linux/process_list.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

TEST(NativePathFromWindows, MapsOnlyDriveZ) {
  EXPECT_EQ(native_path_from_windows("Z:\\home\\u\\steamapps"), "/home/u/steamapps");
  EXPECT_EQ(native_path_from_windows("z:\\"), "/");
  EXPECT_EQ(native_path_from_windows("C:\\Games"), std::nullopt);
  EXPECT_EQ(native_path_from_windows("Z:relative"), std::nullopt);
  EXPECT_EQ(native_path_from_windows("/home/u"), std::nullopt);
  EXPECT_EQ(native_path_from_windows(windows_form_path("/a b/c")), "/a b/c");
}

class LinuxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = obrin::test::isolated_home() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
  }
  std::string win(const std::filesystem::path& path) const { return windows_form_path(path.string()); }
  void write(const std::filesystem::path& file, std::string_view bytes) const {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  std::filesystem::path dir;
  LinuxFileSystemView files;
};

TEST_F(LinuxFiles, ListsEntryNamesAsUtf8) {
  write(dir / "plain.acf", "");
  write(dir / "Игра", "");
  write(dir / "bad\xff", "");
  std::filesystem::create_directory(dir / "sub");
  auto names = files.list_directory(win(dir));
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"bad\xEF\xBF\xBD", "plain.acf", "sub", "Игра"}));

  EXPECT_FALSE(files.list_directory(win(dir / "missing")));
  EXPECT_FALSE(files.list_directory(win(dir / "plain.acf")));
  EXPECT_FALSE(files.list_directory("C:\\Windows"));
}

TEST_F(LinuxFiles, ReadsOnlyValidUtf8Text) {
  write(dir / "text", "\"name\"\t\"Мир\"\n");
  write(dir / "latin1", "\"name\"\t\"Caf\xe9\"\n");
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(files.read_text_file(win(dir / "text")), "\"name\"\t\"Мир\"\n");
  EXPECT_FALSE(files.read_text_file(win(dir / "latin1")));
  EXPECT_FALSE(files.read_text_file(win(dir / "folder")));
  EXPECT_FALSE(files.read_text_file(win(dir / "missing")));
  EXPECT_FALSE(files.read_text_file("D:\\text"));
}

// Whatever stands in a manifest's place, the read ends at once with at most 1 MiB: a FIFO with
// no writer would block an ordinary open, and /dev/zero would never end.
TEST_F(LinuxFiles, ReadsOnlyRegularFilesUpToTheCap) {
  const std::string at_cap(MAX_TEXT_FILE_BYTES, 'a');
  write(dir / "normal.acf", "\"name\"\t\"Игра\"\n");
  write(dir / "at_cap.acf", at_cap);
  write(dir / "oversize.acf", at_cap + "a");
  std::filesystem::create_symlink(dir / "normal.acf", dir / "link_to_normal.acf");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.acf");
  ASSERT_EQ(mkfifo((dir / "fifo.acf").c_str(), 0600), 0);

  struct Case {
    const char* file;
    std::optional<std::string> content;  // none: the read fails
  };
  const std::vector<Case> cases = {
      {"normal.acf", "\"name\"\t\"Игра\"\n"},
      {"link_to_normal.acf", "\"name\"\t\"Игра\"\n"},
      {"at_cap.acf", at_cap},
      {"oversize.acf", std::nullopt},
      {"fifo.acf", std::nullopt},
      {"zero.acf", std::nullopt},  // last: without a bound it fills memory until allocation fails
  };
  for (const auto& c : cases) {
    const auto file = dir / c.file;
    auto reading = std::async(std::launch::async, [&] { return files.read_text_file(win(file)); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.file << ": the read did not end";
      // Give a blocked FIFO open its writer, so that the thread can end.
      const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    const auto result = reading.get();
    if (c.content) {
      ASSERT_TRUE(result) << c.file << ": " << result.error();
      EXPECT_TRUE(*result == *c.content) << c.file << ": " << result->size() << " bytes";
    } else {
      EXPECT_FALSE(result) << c.file << ": read " << (result ? result->size() : 0) << " bytes";
    }
  }
}

// The classifier over a real library: the manifest file name in other capitals, and manifests
// that can't be read or are not UTF-8 skipped.
TEST_F(LinuxFiles, SteamLookupInARealLibrary) {
  const auto steamapps = dir / "SteamLibrary" / "steamapps";
  std::filesystem::create_directories(steamapps / "common");
  std::filesystem::create_directory(steamapps / "appmanifest_1.acf");  // unreadable as a file
  write(steamapps / "appmanifest_2.acf", "\"installdir\"\t\"terraria\"\n\"name\"\t\"Terr\xe4ria\"\n");
  write(steamapps / "AppManifest_105600.ACF",
        "\"AppState\"\r\n{\r\n\t\"name\"\t\t\"Terraria\"\r\n"
        "\t\"installdir\"\t\t\"terraria\"\r\n}\r\n");
  game::ManifestCache cache;
  auto game = game::classify_process(1, win(steamapps / "common/Terraria/Terraria.bin.x86_64"), cache, files);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name, "Terraria");
  // Another drive does not resolve: the folder name stands.
  game = game::classify_process(1, "S:\\lib\\steamapps\\common\\Terraria\\Terraria.exe", cache, files);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name, "Terraria");
}

}  // namespace
}  // namespace obrin::linux_desktop
