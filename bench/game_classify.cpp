// classify_process over 10,000 synthetic paths of the kinds a machine runs: known games,
// programs with skip words, games in store folders, Steam games (manifest cache warm) and
// ordinary programs.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "game/classifier.h"

namespace {

using namespace obrin;

// One Steam library with a manifest per game; every other directory fails to list.
class LibraryFiles final : public FileSystemView {
 public:
  // Shared with synthetic_paths, which builds its Steam paths under this folder. list_directory
  // compares the whole string, so both sides have to keep this exact spelling.
  static constexpr const char* LIBRARY = "D:\\SteamLibrary\\steamapps";
  // Builds one manifest per game and keeps it under its full path. For i = 3 that is
  // appmanifest_1003.acf in LIBRARY, with the name "Steam Game 3" and the installdir "Game3".
  explicit LibraryFiles(int games) {
    for (int i = 0; i < games; ++i) {
      const auto name = "appmanifest_" + std::to_string(1000 + i) + ".acf";
      names_.push_back(name);
      texts_[std::string(LIBRARY) + "\\" + name] = "\"AppState\"\n{\n\t\"name\"\t\t\"Steam Game " + std::to_string(i) +
                                                   "\"\n\t\"installdir\"\t\t\"Game" + std::to_string(i) + "\"\n}\n";
    }
  }
  Result<std::vector<std::string>> list_directory(std::string_view path) const override {
    if (path != LIBRARY) return fail("no such directory");
    return names_;
  }
  Result<std::string> read_text_file(std::string_view path) const override {
    // The lookup is by exact path, so a manifest is found only when asked for as LIBRARY, one
    // backslash and a name from list_directory.
    auto found = texts_.find(std::string(path));
    if (found == texts_.end()) return fail("no such file");
    return found->second;
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::string> texts_;
};

// The mix repeats every 20 paths: 1 known game, 3 with skip words, 3 in store folders, 3 Steam
// games, 1 without a path and 9 ordinary programs. For a count of 10,000 that makes 500, 1,500,
// 1,500, 1,500, 500 and 4,500. steam_games must be above zero, because it is used as a divisor.
std::vector<std::optional<std::string>> synthetic_paths(std::size_t count, int steam_games) {
  // None of the four lists may become empty: the switch picks an entry by the remainder of i
  // divided by the list's size.
  const std::vector<std::string> known = {
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global "
      "Offensive\\game\\bin\\win64\\cs2.exe",
      "C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-"
      "Win64-Shipping.exe",
      "D:\\Games\\World_of_Tanks_RU\\WorldOfTanks.exe"};
  const std::vector<std::string> skipped = {
      "C:\\Program Files\\Epic Games\\Launcher\\Portal\\Binaries\\Win64\\"
      "EpicGamesLauncher.exe",
      "D:\\SteamLibrary\\steamapps\\common\\Game3\\UnityCrashHandler64.exe",
      "C:\\Program Files\\Common Files\\Battleye\\BEService.exe",
      "C:\\Program Files (x86)\\Steam\\bin\\cef\\cef.win7x64\\steamwebhelper.exe"};
  const std::vector<std::string> stores = {"C:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe",
                                           "C:\\Program Files\\Epic Games\\Hades\\x64\\Hades.exe",
                                           "D:\\GOG Galaxy\\Games\\Stardew Valley\\Stardew Valley.exe",
                                           "C:\\Program Files\\EA Games\\Battlefield 2042\\BF2042.exe"};
  const std::vector<std::string> others = {"C:\\Windows\\System32\\svchost.exe",
                                           "C:\\Windows\\explorer.exe",
                                           "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
                                           "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
                                           "C:\\Windows\\System32\\RuntimeBroker.exe",
                                           "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal\\"
                                           "WindowsTerminal.exe"};
  std::vector<std::optional<std::string>> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 20) {
      case 0:
        // i is a multiple of 20 here, and 20 shares no factor with the three entries, so all of
        // them take turns: i = 0, 20, 40 pick entries 0, 2, 1.
        paths.emplace_back(known[i % known.size()]);
        break;
      case 1:
      case 2:
      case 3:
        paths.emplace_back(skipped[i % skipped.size()]);
        break;
      case 4:
      case 5:
      case 6:
        paths.emplace_back(stores[i % stores.size()]);
        break;
      case 7:
      case 8:
      case 9:
        // The remainder stays below steam_games, so the folder matches an installdir in a
        // LibraryFiles made with the same count. With 40 games, i = 47 gives Game7.
        paths.emplace_back(std::string(LibraryFiles::LIBRARY) + "\\common\\Game" +
                           std::to_string(i % static_cast<std::size_t>(steam_games)) + "\\bin\\game.exe");
        break;
      case 10:
        paths.emplace_back(std::nullopt);
        break;  // a process whose path can't be read
      default:
        paths.emplace_back(others[i % others.size()]);
        break;
    }
  }
  return paths;
}

void BM_ClassifyProcess(benchmark::State& state) {
  constexpr std::size_t PROCESSES = 10'000;
  // Goes to both LibraryFiles and synthetic_paths; a larger count for the paths alone could name
  // folders that have no manifest.
  constexpr int STEAM_GAMES = 40;
  const LibraryFiles files(STEAM_GAMES);
  const auto paths = synthetic_paths(PROCESSES, STEAM_GAMES);
  game::ManifestCache cache;
  // Uses the same cache object as the timed loop, so the work of filling it stays out of the
  // measured passes.
  for (std::size_t i = 0; i < paths.size(); ++i) game::classify_process(1, paths[i], cache, files);  // warm the cache

  std::size_t games = 0;
  for (auto _ : state) {
    // Starts again for each pass, so the counter reports the games found in one pass and not a sum
    // that grows with the iterations.
    games = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto result = game::classify_process(static_cast<std::uint32_t>(i), paths[i], cache, files);
      games += result.has_value();
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["games"] = static_cast<double>(games);
  // As an inverted rate this is time divided by processes: a pass of 5 ms over 10,000 paths shows
  // as 500 ns.
  state.counters["per_process"] = benchmark::Counter(static_cast<double>(state.iterations() * PROCESSES),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifyProcess);

}  // namespace
