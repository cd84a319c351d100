// Starting and ending the tests' helper program; waiting with a deadline is support/wait_until.h's.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "support/wait_until.h"

namespace obrin::windows::test {

inline std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

#ifdef OBRIN_TEST_HELPER
inline std::filesystem::path helper_path() { return own_folder() / OBRIN_TEST_HELPER; }
#endif

inline std::string unique_name(const std::string& prefix) {
  std::random_device random;
  return prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
}

using test_support::wait_until;

// A process's exit code, or none when it has not ended within the limit.
inline std::optional<DWORD> exit_code_within(HANDLE process, DWORD limit_ms) {
  if (WaitForSingleObject(process, limit_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

// A running helper; ended when the test lets go of it.
class Child {
 public:
  Child(const std::filesystem::path& program, const std::wstring& arguments, const std::filesystem::path& folder = {}) {
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.empty() ? nullptr : folder.c_str(), &startup, &info_);
  }
  ~Child() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }
  // The exit code, or none when it has not ended within the limit.
  std::optional<DWORD> wait(DWORD limit_ms = 30000) const { return exit_code_within(info_.hProcess, limit_ms); }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// A named event that a waiting helper ends on; set when the test lets go of it.
class StopEvent {
 public:
  explicit StopEvent(const std::string& name) : name_(name) {
    event_ = CreateEventW(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
  }
  ~StopEvent() {
    SetEvent(event_);
    CloseHandle(event_);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE event_;
};

}  // namespace obrin::windows::test
