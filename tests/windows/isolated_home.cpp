// Each Windows test process works in a fresh temporary folder (under Wine, inside the tests'
// own prefix) that stands in for the user's home; it is removed when the process ends.
#include "support/isolated_home.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

namespace obrin::test {
namespace {

struct IsolatedHome {
  std::filesystem::path root;
  std::filesystem::path home;

  IsolatedHome() {
    std::random_device random;
    for (int attempt = 0; attempt < 16 && root.empty(); ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() / ("obrin-test-" + std::to_string(random()));
      if (CreateDirectoryW(candidate.c_str(), nullptr)) root = candidate;
    }
    if (root.empty()) {
      std::fprintf(stderr, "cannot make a temporary folder\n");
      std::abort();
    }
    home = root / "home";
    std::filesystem::create_directories(home);
    SetEnvironmentVariableW(L"HOME", home.c_str());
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

[[maybe_unused]] const bool made_at_start = (instance(), true);

}  // namespace

const std::filesystem::path& isolated_home() { return instance().home; }

}  // namespace obrin::test
