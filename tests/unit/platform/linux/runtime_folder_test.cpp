// The runtime folder is used only when it is the user's alone: another user who may enter or
// change it could plant the catalogs the dialogs read, or the socket a second copy talks to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/folders.h"
#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Sets XDG_RUNTIME_DIR for one case and puts the test process's own back afterwards.
class RuntimeVariable {
 public:
  explicit RuntimeVariable(const std::string& value) : saved_(std::getenv("XDG_RUNTIME_DIR")) {
    setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
  }
  ~RuntimeVariable() { setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); }
  RuntimeVariable(const RuntimeVariable&) = delete;
  RuntimeVariable& operator=(const RuntimeVariable&) = delete;

 private:
  std::string saved_;
};

fs::path folder_with_mode(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  return path;
}

TEST(RuntimeFolder, OnlyAFolderOfTheUsersOwnThatNoOneElseMayEnter) {
  const fs::path place = test::isolated_home() / "runtime-cases";
  fs::remove_all(place);
  fs::create_directories(place);
  const fs::path private_one = folder_with_mode(place / "private", 0700);

  struct Case {
    const char* what;
    std::function<std::string()> make;  // the variable's value
    bool used;
  };
  const Case cases[] = {
      {"the user's own, 0700", [&] { return private_one.string(); }, true},
      {"readable by all", [&] { return folder_with_mode(place / "open", 0755).string(); }, false},
      {"writable by the group", [&] { return folder_with_mode(place / "group", 0770).string(); }, false},
      {"shared by all, as /tmp", [&] { return folder_with_mode(place / "shared", 01777).string(); }, false},
      {"missing", [&] { return (place / "missing").string(); }, false},
      {"a file",
       [&] {
         test_support::write_file(place / "file", "");
         return (place / "file").string();
       },
       false},
      {"a link to a private folder, which whoever owns the link may point elsewhere",
       [&] {
         fs::create_directory_symlink(private_one, place / "link");
         return (place / "link").string();
       },
       false},
      {"relative", [] { return std::string("run/user"); }, false},
      {"empty", [] { return std::string(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RuntimeVariable variable(c.make());
    const auto found = xdg_runtime_dir();
    EXPECT_EQ(found.has_value(), c.used);
    if (found) {
      EXPECT_EQ(*found, private_one);
    }
  }
}

// Only a privileged test run can hand a folder to another user.
TEST(RuntimeFolder, AnotherUsersFolderIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a run that may give a folder away";
  const fs::path theirs = folder_with_mode(test::isolated_home() / "runtime-theirs", 0700);
  ASSERT_EQ(chown(theirs.c_str(), 4242, 4242), 0);
  const RuntimeVariable variable(theirs.string());
  EXPECT_FALSE(xdg_runtime_dir().has_value());
}

}  // namespace
}  // namespace obrin::linux_desktop
