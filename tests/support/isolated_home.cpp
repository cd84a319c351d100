#include "support/isolated_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace obrin::test {
namespace {

struct IsolatedHome {
  std::filesystem::path root;
  std::filesystem::path home;

  IsolatedHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "obrin-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = pattern;
    home = root / "home";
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
