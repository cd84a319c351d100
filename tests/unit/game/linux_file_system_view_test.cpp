/*
 * Tests the file-system view that takes Windows-style paths and answers from the Linux disk. Path
 * mapping is checked on its own; the LinuxFiles tests then write real files under the isolated
 * home, pass their paths through windows_form_path and read them back through the view. The last
 * test puts the classifier on top, with a small Steam library on disk.
 */
#include "platform/linux/linux_file_system_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "game/classifier.h"
#include "platform/linux/proc_process_list.h"
#include "support/isolated_home.h"

namespace obrin {
namespace {

TEST(NativePathFromWindows, MapsOnlyDriveZ) {
  EXPECT_EQ(native_path_from_windows("Z:\\home\\u\\steamapps"), "/home/u/steamapps");
  EXPECT_EQ(native_path_from_windows("z:\\"), "/");
  EXPECT_EQ(native_path_from_windows("C:\\Games"), std::nullopt);
  EXPECT_EQ(native_path_from_windows("Z:relative"), std::nullopt);
  EXPECT_EQ(native_path_from_windows("/home/u"), std::nullopt);
  // The round trip: native_path_from_windows must undo windows_form_path, since the fixture's
  // win() relies on this to reach its files.
  EXPECT_EQ(native_path_from_windows(windows_form_path("/a b/c")), "/a b/c");
}

class LinuxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test name, so tests in one process do not see each other's files.
    dir = obrin::test::isolated_home() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
  }
  std::string win(const std::filesystem::path& path) const { return windows_form_path(path.string()); }
  void write(const std::filesystem::path& file, std::string_view bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the view reads them.
    std::ofstream(file, std::ios::binary) << bytes;
  }

  std::filesystem::path dir;
  LinuxFileSystemView files;
};

TEST_F(LinuxFiles, ListsEntryNamesAsUtf8) {
  write(dir / "plain.acf", "");
  write(dir / "Игра", "");
  // The byte 0xFF cannot occur in UTF-8; the listing gives U+FFFD for it, the bytes EF BF BD.
  write(dir / "bad\xff", "");
  std::filesystem::create_directory(dir / "sub");
  auto names = files.list_directory(win(dir));
  ASSERT_TRUE(names) << names.error();
  // A directory has no fixed listing order. Sorted by bytes, the Cyrillic name comes last.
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

// The classifier over a real library: the manifest file name in other capitals, and manifests
// that can't be read or are not UTF-8 skipped.
TEST_F(LinuxFiles, SteamLookupInARealLibrary) {
  const auto steamapps = dir / "SteamLibrary" / "steamapps";
  std::filesystem::create_directories(steamapps / "common");
  std::filesystem::create_directory(steamapps / "appmanifest_1.acf");  // unreadable as a file
  // This manifest names the same install folder, so accepting it could yield a name with the raw
  // Latin-1 byte E4.
  write(steamapps / "appmanifest_2.acf", "\"installdir\"\t\"terraria\"\n\"name\"\t\"Terr\xe4ria\"\n");
  write(steamapps / "AppManifest_105600.ACF", "\"AppState\"\r\n{\r\n\t\"name\"\t\t\"Terraria\"\r\n"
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
}  // namespace obrin
