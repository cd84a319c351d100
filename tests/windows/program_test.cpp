// obrin.exe itself under Wine, which has no web view runtime: the start ends with the fatal
// text naming the missing runtime, on standard error and in a message box, with status 1; a
// second copy started meanwhile hands over to the first and ends instead of starting.
#include "program.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"  // wait_until, exit_code_within
#include "platform/windows/fatal_box.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/wide_text.h"
#include "support/isolated_home.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using test::dialog_text;
using test::message_box_of;
using test::Program;
using test::program_path;

TEST(Program, TheExecutableCarriesItsIconVersionInstallerKindAndLoader) {
  const auto program = program_path();
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14 /* RT_GROUP_ICON */)), nullptr);
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                "." + std::to_string(HIWORD(fixed->dwFileVersionLS)),
            OBRIN_BUILD_VERSION);

  // The installer-kind marker: the tag, the kind word, zero padding.
  std::ifstream file(program, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(bytes.find(std::string("OBRIN_PACKAGE=nsis\0", 19)), std::string::npos);

  EXPECT_TRUE(std::filesystem::exists(program.parent_path() / "WebView2Loader.dll"));
}

TEST(Program, WithoutTheWebViewRuntimeTheStartEndsWithTheFatalTextAndALaterCopyHandsOver) {
  const std::string fatal =
      "error while running OBRIN: " + start_failure_text({StartFailureReason::runtime_missing, {}});

  Program first;
  ASSERT_TRUE(first.started()) << narrow(program_path().wstring());
  HWND box = nullptr;
  ASSERT_TRUE(test::wait_until([&] { return (box = message_box_of(first.pid())) != nullptr; }, 60s))
      << "no message box; output: " << first.output();
  EXPECT_NE(dialog_text(box).find(MISSING_RUNTIME_TEXT), std::string::npos) << dialog_text(box);

  // The first copy holds the single-instance claim while its message box waits: a second copy
  // hands over and ends with 0, without starting (it would fail as the first did).
  {
    Program second;
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(60000), std::optional<DWORD>(0));
    EXPECT_EQ(second.output(), "");
    EXPECT_EQ(message_box_of(second.pid()), nullptr);
  }

  // The user presses OK.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(first.wait(60000), std::optional<DWORD>(1));
  EXPECT_EQ(first.output(), fatal + "\n");
}

TEST(Program, WithoutItsLoaderBesideItTheStartNamesTheMissingFile) {
  // A copy of the program alone in a folder of its own.
  const auto folder = obrin::test::isolated_home() / "alone";
  std::filesystem::create_directories(folder);
  const auto copy = folder / "obrin.exe";
  std::filesystem::copy_file(program_path(), copy, std::filesystem::copy_options::overwrite_existing);

  Program alone(copy);
  ASSERT_TRUE(alone.started());
  HWND box = nullptr;
  ASSERT_TRUE(test::wait_until([&] { return (box = message_box_of(alone.pid())) != nullptr; }, 60s))
      << "no message box; output: " << alone.output();
  const std::string library = narrow((folder / "WebView2Loader.dll").wstring());
  // The user reads it in Russian, with what to do; standard error keeps the program's English.
  const std::string told = dialog_text(box);
  EXPECT_TRUE(
      told.starts_with("Ошибка при работе OBRIN: не удалось загрузить библиотеку веб-представления (" + library + ": "))
      << told;
  EXPECT_TRUE(told.ends_with("). Переустановите OBRIN.")) << told;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(alone.wait(60000), std::optional<DWORD>(1));
  const std::string output = alone.output();
  EXPECT_TRUE(
      output.starts_with("error while running OBRIN: cannot load the web view's loader library (" + library + ": "))
      << output;
  EXPECT_TRUE(output.ends_with(")\n")) << output;
}

}  // namespace
}  // namespace obrin::windows
