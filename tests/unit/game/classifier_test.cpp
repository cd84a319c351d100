/*
 * Checks how a running process becomes a game name and how one game is chosen when several run.
 * Hand-picked paths go through classify_process one case at a time, then lists of known files,
 * skip words, store markers and refused folders are turned into paths and sent through the same
 * call. FakeFiles stands in for the disk and counts reads and listings, so the tests also see when
 * the classifier turned to the library. pick_current_game is tested apart, on candidate lists
 * built in place, and needs no files.
 */
#include "game/classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "fake_files.h"
#include "game/tables.h"

namespace obrin::game {
namespace {

using test::FakeFiles;

// One path and its verdict. An absent path (the process gave none) and an empty one are separate
// inputs, and both must yield no game. An absent expected value means that the process must not be
// reported at all.
struct ClassifyCase {
  const char* what;
  std::optional<std::string> path;
  std::optional<std::string> expected;
  bool reads_files;  // whether the Steam lookup may list the library
};

// Holds nothing of its own: it only ties the test body to the rows given to it below, so that each
// row runs and fails as a test by itself.
class ClassifyProcess : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyProcess, JudgesTheExecutablePath) {
  const auto& c = GetParam();
  FakeFiles files;  // no library can be listed: a Steam game falls back to its folder name
  ManifestCache cache;
  auto result = classify_process(4242, c.path, cache, files);
  if (c.expected) {
    // Stops this row when there is no game, since the lines below look inside the result.
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->pid, 4242u);
    EXPECT_EQ(result->name, *c.expected) << c.what;
  } else {
    // The name is added to the message so that a wrongly accepted path shows which game it was
    // taken for.
    EXPECT_FALSE(result) << c.what << ": " << (result ? result->name : "");
  }
  // Holds for the Steam rows too: with no library to list, the folder name is used and no file is
  // read.
  EXPECT_EQ(files.reads, 0) << c.what;
  // The flag works one way only. False forbids any listing, while true merely allows one and does
  // not demand it.
  if (!c.reads_files) {
    EXPECT_EQ(files.listings, 0) << c.what;
  }
}

// The groups follow the order of the rules: known file name, skip word, store marker, refused
// folder. In the r5apex_dx12.exe row the table and the folder both say "Apex Legends", so only the
// ban on listing shows that the table answered first. A marker that matches settles the matter: in
// C:\Epic Games\Launcher\XboxGames\Halo\halo.exe the Epic marker ranks first, its folder
// "Launcher" is refused, and Halo is never considered.
INSTANTIATE_TEST_SUITE_P(
    Tiers, ClassifyProcess,
    ::testing::Values(
        ClassifyCase{"no path", std::nullopt, std::nullopt, false}, ClassifyCase{"empty path", "", std::nullopt, false},
        ClassifyCase{"no file name", "C:\\Games\\", std::nullopt, false},
        // Known games, matched on the folded file name wherever it lies.
        ClassifyCase{"known, any folder, capitals", "C:\\Games\\CS2.EXE", "Counter-Strike 2", false},
        ClassifyCase{"known, bare name", "dota2.exe", "Dota 2", false},
        ClassifyCase{"known under a store folder beats the folder",
                     "D:\\SteamLibrary\\steamapps\\common\\Apex Legends\\r5apex_dx12.exe", "Apex Legends", false},
        ClassifyCase{"known, forward slashes", "C:/Program Files/Riot/VALORANT-Win64-Shipping.exe", "VALORANT", false},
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
        ClassifyCase{"store folder with forward slashes", "C:/Program Files/Epic Games/Hades/Hades.exe", std::nullopt,
                     false},
        ClassifyCase{"marker without its leading backslash", "C:\\MyEpic Games\\Hades\\Hades.exe", std::nullopt, false},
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
        ClassifyCase{"only the first position of the marker counts", "C:\\Epic Games\\\\Epic Games\\Hades\\Hades.exe",
                     std::nullopt, false},
        ClassifyCase{"Steam game without a library listing takes its folder",
                     "D:\\Games\\STEAMAPPS\\COMMON\\Terraria\\Terraria.exe", "Terraria", true}));

// The rows of the classifier's rules, written out here on their own: each must do its work
// through classify_process, so that a wrong or missing row fails.
const std::vector<std::pair<std::string, std::string>> EXPECTED_KNOWN_GAMES = {
    {"cs2.exe", "Counter-Strike 2"},
    {"dota2.exe", "Dota 2"},
    {"valorant-win64-shipping.exe", "VALORANT"},
    {"league of legends.exe", "League of Legends"},
    {"fortniteclient-win64-shipping.exe", "Fortnite"},
    {"r5apex.exe", "Apex Legends"},
    {"r5apex_dx12.exe", "Apex Legends"},
    {"gta5.exe", "Grand Theft Auto V"},
    {"gta5_enhanced.exe", "Grand Theft Auto V"},
    {"rdr2.exe", "Red Dead Redemption 2"},
    {"tslgame.exe", "PUBG: Battlegrounds"},
    {"rustclient.exe", "Rust"},
    {"destiny2.exe", "Destiny 2"},
    {"escapefromtarkov.exe", "Escape from Tarkov"},
    {"warframe.x64.exe", "Warframe"},
    {"wow.exe", "World of Warcraft"},
    {"overwatch.exe", "Overwatch 2"},
    {"diablo iv.exe", "Diablo IV"},
    {"worldoftanks.exe", "Мир танков"},
    {"worldofwarships.exe", "Мир кораблей"},
    {"robloxplayerbeta.exe", "Roblox"},
    {"minecraft.windows.exe", "Minecraft"},
    {"eldenring.exe", "Elden Ring"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"cyberpunk2077.exe", "Cyberpunk 2077"},
    {"witcher3.exe", "The Witcher 3"},
    {"deadbydaylight-win64-shipping.exe", "Dead by Daylight"},
    {"rocketleague.exe", "Rocket League"},
    {"helldivers2.exe", "Helldivers 2"},
    {"marvel-win64-shipping.exe", "Marvel Rivals"},
};
// Looked for anywhere in the file name, its extension included, but not in the folders: "Launcher
// Wars\lw.exe" is still a game, while "foo.dotnet" is not.
const std::vector<std::string> EXPECTED_SKIP_WORDS = {
    "launcher",   "crash",   "report",  "setup",         "install",  "unins",     "redist",
    "prereq",     "helper",  "update",  "easyanticheat", "battleye", "beservice", "cefprocess",
    "subprocess", "service", "overlay", "vc_redist",     "dxsetup",  "dotnet",
};
// Both backslashes matter. The leading one keeps "\MyEpic Games\" from matching, and the closing
// one means that the game's folder name starts right after the marker. The order of this list has
// no effect here, since each path built from it holds one marker; ranking is covered by the cases
// above.
const std::vector<std::string> EXPECTED_MARKERS = {
    "\\steamapps\\common\\",
    "\\epic games\\",
    "\\gog galaxy\\games\\",
    "\\riot games\\",
    "\\ubisoft game launcher\\games\\",
    "\\ea games\\",
    "\\xboxgames\\",
};
// Compared with the whole folder name, not a part of it, so "launcher" refuses "Launcher" but
// leaves "Launcher Wars" alone.
const std::vector<std::string> EXPECTED_NON_GAME_FOLDERS = {
    "riot client",       "launcher", "directxredist",        "_commonredist",
    "steamworks shared", "steamvr",  "epic online services", "gamesave",
};

TEST(ClassifierTables, EveryRowActs) {
  // Shared by all the loops of this test, so its counts add up from one loop to the next.
  FakeFiles files;
  ManifestCache cache;
  for (const auto& [file_name, display_name] : EXPECTED_KNOWN_GAMES) {
    std::string upper = file_name;
    // The parameter is an unsigned char because std::toupper is undefined for negative values,
    // which a plain char may hold for bytes beyond ASCII.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // C:\x\CS2.EXE lies under no store marker, so the name can come only from the known file
    // names, and the capitals show that the match ignores case.
    auto game = classify_process(1, "C:\\x\\" + upper, cache, files);
    ASSERT_TRUE(game) << file_name;
    EXPECT_EQ(game->name, display_name) << file_name;
  }
  // Without the word, each of these would be the game "Foo".
  for (const auto& word : EXPECTED_SKIP_WORDS)
    EXPECT_FALSE(classify_process(1, "C:\\Epic Games\\Foo\\x" + word + "y.exe", cache, files)) << word;
  // The counterpart of the loop above: the same path with no word between x and y is accepted, so
  // the folder and the rest of the name are not what gets the others refused.
  EXPECT_TRUE(classify_process(1, "C:\\Epic Games\\Foo\\xy.exe", cache, files));
  // Without the entry, each folder would be reported under its own name.
  for (const auto& folder : EXPECTED_NON_GAME_FOLDERS) {
    std::string upper = folder;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The file name holds no skip word and the Epic marker is a valid one, which leaves the folder
    // as the reason for the refusal.
    EXPECT_FALSE(classify_process(1, "C:\\Epic Games\\" + upper + "\\game.exe", cache, files)) << folder;
  }
  // Checked before the store loop, whose first row is a Steam path and may send the classifier to
  // the library.
  EXPECT_EQ(files.reads, 0);
  // Each store's folder makes the folder below it a game, whatever the letter case.
  for (const auto& marker : EXPECTED_MARKERS) {
    std::string upper = marker;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The marker brings its own backslashes, giving for example D:\EPIC GAMES\Some
    // Game\bin\game.exe. Only the marker is in capitals, so the expected "Some Game" also shows
    // that the folder keeps its own spelling.
    auto game = classify_process(1, "D:" + upper + "Some Game\\bin\\game.exe", cache, files);
    ASSERT_TRUE(game) << marker;
    EXPECT_EQ(game->name, "Some Game") << marker;
  }
}

// One choice to make. The foreground is a process id, while the previous game is remembered by
// name, so it still counts if its process id has changed. A foreground of 0 matches no candidate
// in these rows.
struct PickCase {
  const char* what;
  std::vector<GameCandidate> candidates;
  std::uint32_t foreground;
  std::optional<std::string> previous;
  std::optional<std::string> expected;
};

TEST(PickCurrentGame, ForegroundThenPreviousThenSmallest) {
  // The smallest name stands second on purpose: a choice that merely took the first candidate
  // would answer "Dota 2" and fail.
  const std::vector<GameCandidate> dota_and_apex = {{10, "Dota 2"}, {20, "Apex Legends"}};
  // Names are ordered by their bytes, not by language rules: "Zork" comes before "apex" because Z
  // is 0x5A and a is 0x61, and Cyrillic follows Latin because its UTF-8 bytes start at 0xD0 or
  // above. An empty name is a real answer and differs from no answer, which is expected only when
  // there are no candidates, even if a foreground and a previous name are given.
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
      {"one game from several processes", {{1, "Apex Legends"}, {2, "Apex Legends"}}, 2, std::nullopt, "Apex Legends"},
      {"empty name is a name", {{1, ""}, {2, "Rust"}}, 0, std::nullopt, ""},
      {"no candidates", {}, 10, "Dota 2", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_current_game(c.candidates, c.foreground, c.previous), c.expected) << c.what;
}

}  // namespace
}  // namespace obrin::game
