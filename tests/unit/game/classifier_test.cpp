#include <gtest/gtest.h>

#include "fake_files.h"
#include "game/classifier.h"
#include "game/tables.h"

namespace obrin::game {
namespace {

using test::FakeFiles;

struct ClassifyCase {
  const char* what;
  std::optional<std::string> path;
  std::optional<std::string> expected;
  bool reads_files;  // whether the Steam lookup may list the library
};

class ClassifyProcess : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyProcess, JudgesTheExecutablePath) {
  const auto& c = GetParam();
  FakeFiles files;  // no library can be listed: a Steam game falls back to its folder name
  ManifestCache cache;
  auto result = classify_process(4242, c.path, cache, files);
  if (c.expected) {
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->pid, 4242u);
    EXPECT_EQ(result->name, *c.expected) << c.what;
  } else {
    EXPECT_FALSE(result) << c.what << ": " << (result ? result->name : "");
  }
  EXPECT_EQ(files.reads, 0) << c.what;
  if (!c.reads_files) {
    EXPECT_EQ(files.listings, 0) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tiers, ClassifyProcess,
    ::testing::Values(
        ClassifyCase{"no path", std::nullopt, std::nullopt, false},
        ClassifyCase{"empty path", "", std::nullopt, false},
        ClassifyCase{"no file name", "C:\\Games\\", std::nullopt, false},
        // Known games, matched on the folded file name wherever it lies.
        ClassifyCase{"known, any folder, capitals", "C:\\Games\\CS2.EXE", "Counter-Strike 2", false},
        ClassifyCase{"known, bare name", "dota2.exe", "Dota 2", false},
        ClassifyCase{"known under a store folder beats the folder",
                     "D:\\SteamLibrary\\steamapps\\common\\Apex Legends\\r5apex_dx12.exe", "Apex Legends", false},
        ClassifyCase{"known, forward slashes", "C:/Program Files/Riot/VALORANT-Win64-Shipping.exe", "VALORANT",
                     false},
        ClassifyCase{"known, Cyrillic display name", "C:\\WoT\\WorldOfTanks.exe", "Мир танков", false},
        ClassifyCase{"known, name with a space", "C:\\Riot\\League of Legends.exe", "League of Legends", false},
        // Skip words come before the store folders.
        ClassifyCase{"skip word in a Steam game", "D:\\SteamLibrary\\steamapps\\common\\Foo\\FooLauncher.exe",
                     std::nullopt, false},
        ClassifyCase{"crash", "C:\\XboxGames\\Foo\\UnityCrashHandler64.exe", std::nullopt, false},
        ClassifyCase{"report", "C:\\XboxGames\\Foo\\CrashReporter.exe", std::nullopt, false},
        ClassifyCase{"report alone", "C:\\Epic Games\\Foo\\Report.exe", std::nullopt, false},
        ClassifyCase{"skip word in capitals", "C:\\Epic Games\\Foo\\FooUPDATE.exe", std::nullopt, false},
        ClassifyCase{"skip word in the extension part", "C:\\Epic Games\\Foo\\foo.dotnet", std::nullopt, false},
        ClassifyCase{"skip word at the end", "C:\\Epic Games\\Foo\\x_vc_redist", std::nullopt, false},
        // Store folders.
        ClassifyCase{"Xbox folder keeps its case", "C:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe",
                     "Forza Horizon 5", false},
        ClassifyCase{"Epic", "C:\\Program Files\\Epic Games\\Hades\\Hades.exe", "Hades", false},
        ClassifyCase{"GOG", "D:\\GOG Galaxy\\Games\\Stardew Valley\\Stardew Valley.exe", "Stardew Valley", false},
        ClassifyCase{"Riot", "C:\\Riot Games\\Legends of Runeterra\\LoR.exe", "Legends of Runeterra", false},
        ClassifyCase{"Ubisoft", "C:\\Ubisoft\\Ubisoft Game Launcher\\games\\Anno 1800\\Bin\\Win64\\Anno1800.exe",
                     "Anno 1800", false},
        ClassifyCase{"EA", "C:\\Program Files\\EA Games\\Battlefield 2042\\BF2042.exe", "Battlefield 2042", false},
        ClassifyCase{"marker in capitals", "C:\\EPIC GAMES\\Hades\\Hades.exe", "Hades", false},
        ClassifyCase{"Cyrillic folder", "C:\\XboxGames\\Игра\\game.exe", "Игра", false},
        ClassifyCase{"directly in the marker folder", "C:\\XboxGames\\game.exe", std::nullopt, false},
        ClassifyCase{"empty folder name", "C:\\EA Games\\\\game.exe", std::nullopt, false},
        ClassifyCase{"folder without a file", "C:\\EA Games\\Foo\\", std::nullopt, false},
        ClassifyCase{"no store folder", "C:\\Windows\\System32\\notepad.exe", std::nullopt, false},
        ClassifyCase{"store folder with forward slashes", "C:/Program Files/Epic Games/Hades/Hades.exe",
                     std::nullopt, false},
        ClassifyCase{"marker without its leading backslash", "C:\\MyEpic Games\\Hades\\Hades.exe", std::nullopt,
                     false},
        // Non-game folders, compared folded.
        ClassifyCase{"SteamVR", "E:\\SteamLibrary\\steamapps\\common\\SteamVR\\bin\\vrmonitor.exe", std::nullopt,
                     false},
        ClassifyCase{"Riot Client", "C:\\Riot Games\\Riot Client\\RiotClientServices.exe", std::nullopt, false},
        ClassifyCase{"Steamworks Shared", "C:\\steamapps\\common\\Steamworks Shared\\_CommonRedist\\x.exe",
                     std::nullopt, false},
        ClassifyCase{"Epic Online Services", "C:\\Epic Games\\Epic Online Services\\eos.exe", std::nullopt, false},
        ClassifyCase{"GameSave", "C:\\XboxGames\\GameSave\\x.exe", std::nullopt, false},
        ClassifyCase{"a folder merely containing a non-game word", "C:\\XboxGames\\Launcher Wars\\lw.exe",
                     "Launcher Wars", false},
        // Markers in table order, then only their first position.
        ClassifyCase{"Steam marker beats an earlier Epic marker",
                     "C:\\Epic Games\\Mods\\steamapps\\common\\Terraria\\Terraria.exe", "Terraria", true},
        ClassifyCase{"Epic beats an earlier Xbox marker", "C:\\XboxGames\\X\\Epic Games\\Hades\\Hades.exe", "Hades",
                     false},
        ClassifyCase{"the first-ranked marker rejects, a later one is not tried",
                     "C:\\Epic Games\\Launcher\\XboxGames\\Halo\\halo.exe", std::nullopt, false},
        ClassifyCase{"only the first position of the marker counts",
                     "C:\\Epic Games\\\\Epic Games\\Hades\\Hades.exe", std::nullopt, false},
        ClassifyCase{"Steam game without a library listing takes its folder",
                     "D:\\Games\\STEAMAPPS\\COMMON\\Terraria\\Terraria.exe", "Terraria", true}));

TEST(ClassifierTables, HoldTheirRowsInOrder) {
  EXPECT_EQ(KNOWN_GAMES.size(), 31u);
  EXPECT_EQ(SKIP_WORDS.size(), 20u);
  EXPECT_EQ(NON_GAME_FOLDERS.size(), 8u);
  const std::array<std::size_t, 7> marker_lengths = {18, 12, 18, 12, 29, 10, 11};
  for (std::size_t i = 0; i < INSTALL_ROOT_MARKERS.size(); ++i) {
    EXPECT_EQ(INSTALL_ROOT_MARKERS[i].size(), marker_lengths[i]) << INSTALL_ROOT_MARKERS[i];
    EXPECT_TRUE(INSTALL_ROOT_MARKERS[i].starts_with('\\') && INSTALL_ROOT_MARKERS[i].ends_with('\\'));
  }
  EXPECT_EQ(INSTALL_ROOT_MARKERS[STEAM_MARKER_INDEX].substr(0, STEAM_LIBRARY_SUFFIX_LENGTH), "\\steamapps");
  EXPECT_EQ(std::string_view("Мир танков").size(), 19u);
  EXPECT_EQ(std::string_view("Мир кораблей").size(), 23u);
  // Every row is reachable: a file name that is also a skip word would never get here.
  FakeFiles files;
  ManifestCache cache;
  for (const auto& row : KNOWN_GAMES) {
    auto game = classify_process(1, "C:\\x\\" + std::string(row.file_name), cache, files);
    ASSERT_TRUE(game) << row.file_name;
    EXPECT_EQ(game->name, row.display_name);
  }
}

struct PickCase {
  const char* what;
  std::vector<GameCandidate> candidates;
  std::uint32_t foreground;
  std::optional<std::string> previous;
  std::optional<std::string> expected;
};

TEST(PickCurrentGame, ForegroundThenPreviousThenSmallest) {
  const std::vector<GameCandidate> dota_and_apex = {{10, "Dota 2"}, {20, "Apex Legends"}};
  const std::vector<PickCase> cases = {
      {"smallest name", dota_and_apex, 0, std::nullopt, "Apex Legends"},
      {"smallest name whatever the order", {{20, "Apex Legends"}, {10, "Dota 2"}}, 0, std::nullopt, "Apex Legends"},
      {"previous name still running", dota_and_apex, 0, "Dota 2", "Dota 2"},
      {"previous name gone", dota_and_apex, 0, "Rust", "Apex Legends"},
      {"foreground beats the previous name", dota_and_apex, 10, "Apex Legends", "Dota 2"},
      {"foreground not a game", dota_and_apex, 99, "Dota 2", "Dota 2"},
      {"previous compared byte for byte", dota_and_apex, 0, "dota 2", "Apex Legends"},
      {"capitals before small letters", {{1, "apex"}, {2, "Zork"}}, 0, std::nullopt, "Zork"},
      {"a prefix sorts first", {{1, "Doom II"}, {2, "Doom"}}, 0, std::nullopt, "Doom"},
      {"Cyrillic after Latin", {{1, "Мир танков"}, {2, "Rust"}}, 0, std::nullopt, "Rust"},
      {"one game from several processes", {{1, "Apex Legends"}, {2, "Apex Legends"}}, 2, std::nullopt,
       "Apex Legends"},
      {"empty name is a name", {{1, ""}, {2, "Rust"}}, 0, std::nullopt, ""},
      {"no candidates", {}, 10, "Dota 2", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_current_game(c.candidates, c.foreground, c.previous), c.expected) << c.what;
}

}  // namespace
}  // namespace obrin::game
