// The configuration folder and the executable's path.
#include "platform/windows/folders.h"

#include <windows.h>
#include <gtest/gtest.h>

namespace obrin::windows {
namespace {

TEST(ConfigDir, RoamingAppDataJoinedWithTheIdentifier) {
  auto folder = config_dir("chat.obrin.client");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->filename(), L"chat.obrin.client");
  wchar_t appdata[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  // Compares the folders themselves, not their spelling, so a difference in case or a short name
  // still passes; the parent folder must exist.
  EXPECT_TRUE(std::filesystem::equivalent(folder->parent_path(), appdata));
}

TEST(ExecutablePath, IsThisProgram) {
  const auto path = executable_path();
  EXPECT_TRUE(path.is_absolute());
  // Tied to the file name of the test program: renaming that executable means changing this
  // literal too.
  EXPECT_EQ(path.filename(), L"windows_tests.exe");
}

}  // namespace
}  // namespace obrin::windows
