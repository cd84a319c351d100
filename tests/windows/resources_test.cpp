// The executable's icon (resource 32512, the tray's image), its version resource and its manifest.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "app_info.h"

namespace {

// Reads the icon, version and manifest back out of the running test executable and compares the
// last two with the constants in app_info.
TEST(Resources, TheProgramsIconAndVersion) {
  EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512)), nullptr);

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer received here points into block, which must outlive its use.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, obrin::app_info::version);
}

// The manifest's own identity carries the build's version, not a number written into its file.
TEST(Resources, TheManifestNamesTheBuildsVersion) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  // Resource data has no promised terminating zero, so the length comes from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
  // Manifest versions have four parts, hence the added ".0". The search also needs name and
  // version side by side, in this order.
  const std::string identity =
      std::string("name=\"") + obrin::app_info::identifier + "\" version=\"" + obrin::app_info::version + ".0\"";
  EXPECT_NE(manifest.find(identity), std::string::npos) << manifest;
}

}  // namespace
