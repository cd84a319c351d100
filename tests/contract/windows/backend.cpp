// The contract tests' Windows side: children by CreateProcessW, the Toolhelp process table.
#include "contract/backend.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/windows/process_list.h"
#include "platform/windows/wide_text.h"

namespace obrin::contract {

namespace {

// Runs child processes for the contract tests and tells this process's own folder, pid, arguments
// and current folder. A Child joins the quoted program and arguments into one command line, starts
// it, and keeps the process and thread handles in its State until the destructor closes them.
// Check started() before wait() or pid(): after a failed start there is no process behind either.
std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// One argument as the C runtime's command line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

}  // namespace

std::filesystem::path helper_program() { return own_folder() / OBRIN_CONTRACT_HELPER; }

struct Child::State {
  bool started = false;
  PROCESS_INFORMATION info{};
};

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder)
    : state_(std::make_unique<State>()) {
  std::wstring line = quoted(program.wstring());
  for (const auto& argument : arguments) line += L" " + quoted(windows::widen(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CreateProcessW may write to the command line, so it gets the string's own buffer. An empty
  // folder means the parent's current one.
  state_->started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &state_->info);
}

Child::~Child() {
  if (!state_->started) return;
  // A zero limit just asks whether the child still runs. TerminateProcess doesn't wait for the
  // end, hence the second wait.
  if (WaitForSingleObject(state_->info.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(state_->info.hProcess, 1);
    WaitForSingleObject(state_->info.hProcess, 30000);
  }
  CloseHandle(state_->info.hThread);
  CloseHandle(state_->info.hProcess);
}

bool Child::started() const { return state_->started; }
std::uint32_t Child::pid() const { return state_->info.dwProcessId; }

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  // A failed wait gives nullopt too, just as a timeout does.
  if (WaitForSingleObject(state_->info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(state_->info.hProcess, &code);
  return static_cast<int>(code);
}

std::uint32_t own_pid() { return GetCurrentProcessId(); }

// The wide command line: main's argv is in the ANSI code page and loses what it can't spell.
std::vector<std::string> arguments_of(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string current_folder() { return windows::narrow(std::filesystem::current_path().wstring()); }

std::unique_ptr<ProcessTable> make_process_table() { return std::make_unique<windows::SnapshotProcessTable>(); }

// Letters as the table spells them: the tests compare without regard to case.
std::string process_path_form(const std::filesystem::path& executable) {
  return windows::narrow(std::filesystem::weakly_canonical(executable).wstring());
}

}  // namespace obrin::contract
