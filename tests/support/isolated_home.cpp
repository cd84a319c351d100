#include "support/isolated_home.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <stdlib.h>
#endif

namespace obrin::test {
namespace {

#ifdef _WIN32
// Windows (under Wine, inside the tests' own prefix): a new folder in the temporary folder; the
// profile's own folders are Wine's, so only HOME is moved.
std::filesystem::path make_root() {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("obrin-test-" + std::to_string(random()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
  }
  std::fprintf(stderr, "cannot make a temporary folder\n");
  std::abort();
}

void set_folders(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "home");
  SetEnvironmentVariableW(L"HOME", (root / "home").c_str());
}
#else
std::filesystem::path make_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "obrin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void set_folders(const std::filesystem::path& root) {
  auto set = [&](const char* name, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    setenv(name, dir.c_str(), 1);
  };
  set("HOME", root / "home");
  set("XDG_CONFIG_HOME", root / "home/.config");
  set("XDG_DATA_HOME", root / "home/.local/share");
  set("XDG_CACHE_HOME", root / "home/.cache");
  set("XDG_STATE_HOME", root / "home/.local/state");
  set("XDG_RUNTIME_DIR", root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
}
#endif

struct IsolatedHome {
  std::filesystem::path root = make_root();
  std::filesystem::path home = root / "home";

  IsolatedHome() { set_folders(root); }

  ~IsolatedHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

IsolatedHome& instance() {
  static IsolatedHome home;
  return home;
}

// Made before main() runs, so that even static initialisers of the tests see the new folders.
[[maybe_unused]] const bool made_at_start = (instance(), true);

}  // namespace

const std::filesystem::path& isolated_home() { return instance().home; }

}  // namespace obrin::test
