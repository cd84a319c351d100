// obrin.exe itself under Wine, which has no web view runtime: the start ends with the fatal
// text naming the missing runtime, on standard error and in a message box, with status 1; a
// second copy started meanwhile hands over to the first and ends instead of starting.
#include <gtest/gtest.h>

#include <windows.h>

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
#include "support/isolated_home.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;

// The build folder's obrin.exe (a path of the build machine, seen through Wine's drive Z:).
std::filesystem::path program_path() {
  std::string path = OBRIN_PROGRAM;
  std::replace(path.begin(), path.end(), '/', '\\');
  return widen(path.starts_with("\\") ? "Z:" + path : path);
}

// A copy of the program with its standard error read into a text by a thread of its own.
class Program {
 public:
  explicit Program(const std::filesystem::path& program = program_path()) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, &inherit, 0)) return;
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::wstring line = L"\"" + program.wstring() + L"\"";
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &info_);
    CloseHandle(write);  // the reader sees the end once the program's copies are closed
    reader_ = std::thread([this] {
      char buffer[512];
      DWORD got = 0;
      while (ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard hold(lock_);
        output_.append(buffer, got);
      }
    });
  }

  ~Program() {
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
    }
    if (read_) CancelIoEx(read_, nullptr);
    if (reader_.joinable()) reader_.join();
    if (read_) CloseHandle(read_);
  }

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }

  std::optional<DWORD> wait(DWORD limit_ms = 30000) const { return test::exit_code_within(info_.hProcess, limit_ms); }

  // Standard error (and output) once the program has ended (a copy still running is ended
  // first, so that this never waits) and the pipe is drained; the C runtime's text mode ends
  // lines with CR LF, here LF.
  std::string output() {
    if (started_ && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard hold(lock_);
    std::string lines;
    for (std::size_t i = 0; i < output_.size(); ++i)
      if (!(output_[i] == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n')) lines += output_[i];
    return lines;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
  HANDLE read_ = nullptr;
  std::thread reader_;
  std::mutex lock_;
  std::string output_;
};

// A message box ("#32770" titled "OBRIN") shown by the process, or null.
HWND message_box_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{pid};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[16] = {}, title[16] = {};
        GetClassNameW(window, class_name, 16);
        GetWindowTextW(window, title, 16);
        if (owner == s->pid && std::wstring(class_name) == L"#32770" && std::wstring(title) == L"OBRIN") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a dialog's static controls (the message of a message box).
std::string dialog_text(HWND dialog) {
  std::wstring text;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t class_name[16] = {};
        GetClassNameW(child, class_name, 16);
        if (_wcsicmp(class_name, L"Static") == 0) {
          wchar_t buffer[2048] = {};
          GetWindowTextW(child, buffer, 2048);
          *reinterpret_cast<std::wstring*>(data) += buffer;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return narrow(text);
}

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
  const std::string fatal = std::string("error while running OBRIN: ") + MISSING_RUNTIME_TEXT;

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
  const std::string expected = "error while running OBRIN: не удалось загрузить " +
                               narrow((folder / "WebView2Loader.dll").wstring()) + " (";
  EXPECT_NE(dialog_text(box).find("WebView2Loader.dll"), std::string::npos) << dialog_text(box);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(alone.wait(60000), std::optional<DWORD>(1));
  const std::string output = alone.output();
  EXPECT_TRUE(output.starts_with(expected)) << output;
  EXPECT_TRUE(output.ends_with("). Переустановите OBRIN.\n")) << output;
}

}  // namespace
}  // namespace obrin::windows
