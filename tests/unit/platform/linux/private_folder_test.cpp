// Making the web profile's folders the user's alone, on real folders.
#include "platform/linux/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Keeps the set-id and sticky bits as well as the permission bits, so comparing with 0700 also
// proves that a set-group-id bit is gone. If stat fails, the test is marked failed and the zeroed
// struct gives mode 0.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Removes what an earlier run left under this name, so each test starts from an empty folder. The
// folder's mode depends on the umask; a test that relies on it sets it with chmod.
fs::path fresh_place(const std::string& name) {
  const auto place = test::isolated_home() / "private" / name;
  fs::remove_all(place);
  fs::create_directories(place);
  return place;
}

TEST(PrivateFolder, MadeNarrowedOrLeftAsItIs) {
  struct Case {
    const char* name;
    int existing_mode;  // -1: not there
    // Mode of the file put inside beforehand; unused when existing_mode is -1.
    unsigned file_mode;
  };
  const Case cases[] = {
      {"new", -1, 0},
      {"open to all", 0755, 0644},
      {"open to the group", 0750, 0640},
      {"world-writable", 0777, 0666},
      {"private already", 0700, 0600},
      {"with set-group-id", 02755, 0644},
  };
  for (const auto& c : cases) {
    const auto folder = fresh_place(c.name) / "webview";
    if (c.existing_mode >= 0) {
      fs::create_directory(folder);
      test_support::write_file(folder / "cookies.sqlite", "session");
      // Set by chmod because the umask would cut bits from a mode given at creation, such as 0666
      // to 0644 under umask 022.
      chmod((folder / "cookies.sqlite").c_str(), c.file_mode);
      chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    ASSERT_TRUE(make_private_folder(folder)) << c.name;
    EXPECT_EQ(mode_of(folder), 0700u) << c.name;
    if (c.existing_mode >= 0) {
      EXPECT_EQ(test_support::read_file(folder / "cookies.sqlite"), "session") << c.name << ": its content kept";
      EXPECT_EQ(mode_of(folder / "cookies.sqlite"), c.file_mode) << c.name << ": the files inside as they were";
    }
  }
}

TEST(PrivateFolder, MissingParentsAreMadePrivateAndExistingOnesLeftAlone) {
  const auto place = fresh_place("parents");
  // A mode other than 0700, so that wrongly narrowing this existing parent would show in the last
  // check.
  chmod(place.c_str(), 0755);
  const auto folder = place / "share" / "chat.obrin.client" / "webview";
  ASSERT_TRUE(make_private_folder(folder));
  for (const auto& made : {place / "share", place / "share" / "chat.obrin.client", folder})
    EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(place), 0755u) << "a folder that was there, such as the home, is not the profile's";
}

TEST(PrivateFolder, WhatCannotBeMadePrivateIsRefused) {
  const auto place = fresh_place("refused");
  test_support::write_file(place / "a file", "");
  EXPECT_FALSE(make_private_folder(place / "a file")) << "a file in the folder's place";
  EXPECT_FALSE(make_private_folder(place / "a file" / "webview")) << "a file in a parent's place";
}

TEST(PrivateFolder, AFolderOfAnotherUserIsRefusedAndLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
  const auto foreign = fresh_place("foreign") / "webview";
  fs::create_directory(foreign);
  chmod(foreign.c_str(), 0755);
  // The superuser can normally chmod a folder whoever owns it, so the refusal has to come from
  // looking at the owner, not from a failed chmod.
  ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
  const auto made = make_private_folder(foreign);
  // Must stop the test here if it fails, since error() may only be read when there is no value.
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("другому пользователю"), std::string::npos) << made.error();
  EXPECT_EQ(mode_of(foreign), 0755u);
}

}  // namespace
}  // namespace obrin::linux_desktop
