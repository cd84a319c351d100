/*
 * Checks how a Steam game's display name is found, from a single line of text up to a whole
 * process path. The first test feeds raw text to read_acf_value; the next two let
 * lookup_steam_manifest_name search a library folder in FakeFiles; the last goes through
 * classify_process. Lookups share a ManifestCache that the caller owns, and the listing and read
 * counters of FakeFiles show when an answer came from the cache instead of the files.
 */
#include <gtest/gtest.h>

#include "fake_files.h"
#include "game/classifier.h"

namespace obrin::game {
namespace {

using test::FakeFiles;

TEST(ReadAcfValue, TakesTheFirstLineThatStartsWithTheQuotedKey) {
  struct Case {
    const char* what;
    std::string text;
    const char* key;
    // No value means that the key was not found, while an empty string means that it was found
    // with nothing after it. The callers below treat the two differently.
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"tabs and quotes", "\"AppState\"\n{\n\t\"appid\"\t\t\"105600\"\n\t\"name\"\t\t\"Terraria\"\n}\n", "name",
       "Terraria"},
      {"CRLF line breaks", "\"AppState\"\r\n{\r\n\t\"name\"\t\t\"Terraria\"\r\n}\r\n", "name", "Terraria"},
      {"last line without a break", "\t\"installdir\"  \"terraria\"", "installdir", "terraria"},
      {"key is case-sensitive", "\t\"Name\"\t\t\"Terraria\"\n", "name", std::nullopt},
      {"a longer key is another key", "\t\"name_localized\"\t\"x\"\n\t\"name\"\t\"y\"\n", "name", "y"},
      {"first matching line wins, wherever it nests",
       "\"AppState\"\n{\n\t\"UserConfig\"\n\t{\n\t\t\"name\"\t\"Inner\"\n\t}\n\t\"name\"\t\"Outer\"\n}\n", "name",
       "Inner"},
      {"empty value", "\t\"name\"\t\t\"\"\n", "name", ""},
      {"inner white space kept", "\t\"name\"\t\"  Half-Life 2  \"\n", "name", "  Half-Life 2  "},
      {"every quote stripped from both ends", "\"name\" \"\"\"Quoted\"\"\n", "name", "Quoted"},
      {"no escapes decoded, end quotes stripped", "\"name\" \"Say \\\"hi\\\"\"\n", "name", "Say \\\"hi\\"},
      {"value without quotes", "\"name\" Terraria\n", "name", "Terraria"},
      {"nothing after the key", "\"name\"\n", "name", ""},
      {"Unicode white space stripped", "\u3000\"name\"\u00a0\"Игра\"\u2003\n", "name", "Игра"},
      {"key in the middle of a line does not count", "x \"name\" \"y\"\n", "name", std::nullopt},
      {"missing key", "\"AppState\"\n{\n}\n", "name", std::nullopt},
      {"empty text", "", "name", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_acf_value(c.text, c.key), c.expected) << c.what;
}

// Writes the few lines a lookup needs. Without a name the whole line is left out, which differs
// from an empty name. Values go in unescaped, so they should hold no quotes or line breaks.
std::string manifest(std::string_view installdir, std::optional<std::string_view> name) {
  std::string text = "\"AppState\"\n{\n\t\"appid\"\t\t\"1\"\n";
  if (name) text += "\t\"name\"\t\t\"" + std::string(*name) + "\"\n";
  text += "\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n}\n";
  return text;
}

const std::string LIBRARY = "D:\\SteamLibrary\\steamapps";

TEST(LookupSteamManifestName, ReadsTheManifestsOfTheLibrary) {
  struct Case {
    const char* what;
    std::vector<FakeFiles::Entry> entries;
    std::optional<std::string> expected;
  };
  // The order of the entries is part of a case: appmanifest_2 stands before appmanifest_1 to show
  // that the listing order decides, not the number. A matching manifest without a name stops the
  // search, whereas one that can't be read, or has no installdir, lets it go on.
  const std::vector<Case> cases = {
      {"installdir compared without ASCII case",
       {{"appmanifest_105600.acf", manifest("terraria", "Terraria Deluxe")}},
       "Terraria Deluxe"},
      {"file name in other capitals",
       {{"AppManifest_105600.ACF", manifest("Terraria", "Terraria Deluxe")}},
       "Terraria Deluxe"},
      {"other files are not manifests",
       {{"libraryfolders.vdf", manifest("Terraria", "A")},
        {"appmanifest_1.acf.bak", manifest("Terraria", "B")},
        {"xappmanifest_1.acf", manifest("Terraria", "C")}},
       std::nullopt},
      {"first listed manifest wins",
       {{"appmanifest_2.acf", manifest("Terraria", "Second")}, {"appmanifest_1.acf", manifest("Terraria", "First")}},
       "Second"},
      {"other installdir", {{"appmanifest_1.acf", manifest("Starbound", "Starbound")}}, std::nullopt},
      {"empty name", {{"appmanifest_1.acf", manifest("Terraria", "")}}, ""},
      {"matching manifest without a name ends the search",
       {{"appmanifest_1.acf", manifest("Terraria", std::nullopt)}, {"appmanifest_2.acf", manifest("Terraria", "B")}},
       std::nullopt},
      {"unreadable manifest skipped",
       {{"appmanifest_1.acf", std::nullopt}, {"appmanifest_2.acf", manifest("Terraria", "Readable")}},
       "Readable"},
      {"manifest without installdir skipped",
       {{"appmanifest_1.acf", "\"name\" \"NoDir\"\n"}, {"appmanifest_2.acf", manifest("Terraria", "WithDir")}},
       "WithDir"},
      {"empty library", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // New files and a new cache for every case, because all of them ask for the same library and
    // folder and would otherwise get the first case's answer.
    FakeFiles files;
    files.add_directory(LIBRARY, c.entries);
    ManifestCache cache;
    EXPECT_EQ(lookup_steam_manifest_name(cache, files, LIBRARY, "Terraria"), c.expected) << c.what;
    // One listing is enough whether the search hits, misses or meets an unreadable file.
    EXPECT_EQ(files.listings, 1) << c.what;
    // Files that are not manifests must not even be opened. Two prefixes are accepted because one
    // case lists its file in other capitals.
    for (const auto& read : files.read_paths)
      EXPECT_TRUE(read.starts_with(LIBRARY + "\\appmanifest_") || read.starts_with(LIBRARY + "\\AppManifest_")) << read;
  }
}

TEST(LookupSteamManifestName, RemembersHitsAndMissesPerLibraryAndFolder) {
  FakeFiles files;
  files.add_directory(LIBRARY, {{"appmanifest_1.acf", manifest("Terraria", "Terraria")}});
  ManifestCache cache;

  EXPECT_EQ(lookup_steam_manifest_name(cache, files, LIBRARY, "Terraria"), "Terraria");
  EXPECT_EQ(lookup_steam_manifest_name(cache, files, LIBRARY, "Terraria"), "Terraria");
  // The key is folded: other capitals in the library path or folder are the same entry.
  EXPECT_EQ(lookup_steam_manifest_name(cache, files, "d:\\steamlibrary\\STEAMAPPS", "TERRARIA"), "Terraria");
  // Three lookups, one listing and one read. FakeFiles compares paths with case, so the lookup in
  // other capitals could not have found the directory there; its answer came from the cache.
  EXPECT_EQ(files.listings, 1);
  EXPECT_EQ(files.reads, 1);

  EXPECT_EQ(lookup_steam_manifest_name(cache, files, LIBRARY, "Unknown"), std::nullopt);
  EXPECT_EQ(lookup_steam_manifest_name(cache, files, LIBRARY, "Unknown"), std::nullopt);
  // The unknown folder cost one new listing, and its second lookup none: a miss is remembered like
  // a hit.
  EXPECT_EQ(files.listings, 2);
  EXPECT_EQ(lookup_steam_manifest_name(cache, files, "E:\\Missing\\steamapps", "Terraria"), std::nullopt);
  EXPECT_EQ(lookup_steam_manifest_name(cache, files, "E:\\Missing\\steamapps", "Terraria"), std::nullopt);
  // A library that can't be listed is remembered as a miss too, so it is not tried again on the
  // next scan.
  EXPECT_EQ(files.listings, 3);
  EXPECT_EQ(cache.size(), 3u);
  // The key is the folded library path, a bar and the folded folder name. at() throws for an
  // absent key, so the next line also proves that a miss is stored as an entry without a value.
  EXPECT_EQ(cache.at("d:\\steamlibrary\\steamapps|terraria"), "Terraria");
  EXPECT_EQ(cache.at("e:\\missing\\steamapps|terraria"), std::nullopt);
}

TEST(ClassifySteamGame, TakesTheManifestNameOrFallsBackToTheFolder) {
  FakeFiles files;
  // The three manifests give the three outcomes: a name, no name line, and an empty name. No line
  // falls back to the folder name, but an empty name is kept as it is.
  files.add_directory(LIBRARY, {{"appmanifest_105600.acf", manifest("terraria", "Terraria: Journey")},
                                {"appmanifest_7.acf", manifest("Nameless", std::nullopt)},
                                {"appmanifest_8.acf", manifest("Blank", "")}});
  ManifestCache cache;
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  // The order matters. The SteamApps path is not a directory FakeFiles knows, as it compares case;
  // it is answered by the cache entry that the first case left under the same folded key.
  const std::vector<Case> cases = {
      {LIBRARY + "\\common\\Terraria\\Terraria.exe", "Terraria: Journey"},
      // The library directory ends at "\steamapps" with the case of the path.
      {"D:\\SteamLibrary\\SteamApps\\Common\\Terraria\\x64\\Terraria.exe", "Terraria: Journey"},
      {LIBRARY + "\\common\\Nameless\\game.exe", "Nameless"},
      {LIBRARY + "\\common\\Blank\\game.exe", ""},
      {LIBRARY + "\\common\\Unlisted Game\\game.exe", "Unlisted Game"},
  };
  // Two rounds of five paths make ten classifications over four distinct folders: Terraria,
  // Nameless, Blank and Unlisted Game. That is where the four listings come from.
  for (int scan = 0; scan < 2; ++scan)
    for (const auto& c : cases) {
      auto game = classify_process(7, c.path, cache, files);
      // Asserted, not just expected, because the next line dereferences the result.
      ASSERT_TRUE(game) << c.path;
      EXPECT_EQ(game->name, c.expected) << c.path;
    }
  // One listing per folder over both scans, the second scan answered from the cache.
  EXPECT_EQ(files.listings, 4);
}

}  // namespace
}  // namespace obrin::game
