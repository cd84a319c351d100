// obrin.exe run by a test: its path, a running copy with its standard error read into a text,
// and the message boxes it shows.
#pragma once

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "child.h"  // exit_code_within
#include "platform/windows/wide_text.h"

namespace obrin::windows::test {

// The build folder's obrin.exe (a path of the build machine, seen through Wine's drive Z:).
inline std::filesystem::path program_path() {
  std::string path = OBRIN_PROGRAM;
  std::replace(path.begin(), path.end(), '/', '\\');
  return widen(path.starts_with("\\") ? "Z:" + path : path);
}

// A copy of the program with its standard error read into a text by a thread of its own.
class Program {
 public:
  explicit Program(const std::filesystem::path& program = program_path(), const std::wstring& arguments = L"") {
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
    std::wstring line = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    started_ =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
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

  std::optional<DWORD> wait(DWORD limit_ms = 30000) const { return exit_code_within(info_.hProcess, limit_ms); }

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
inline HWND message_box_of(DWORD pid) {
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
inline std::string dialog_text(HWND dialog) {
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

}  // namespace obrin::windows::test
