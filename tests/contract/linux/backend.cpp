// The contract tests' Linux side: children by fork and exec, the /proc process table.
#include "contract/backend.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/process_list.h"

namespace obrin::contract {

std::filesystem::path helper_program() { return OBRIN_CONTRACT_HELPER; }

// The pid stays -1 if fork fails. Once the child has been reaped, the system may give its pid to
// another process, so reaped guards against signalling or waiting for it again.
struct Child::State {
  pid_t pid = -1;
  bool reaped = false;
};

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder)
    : state_(std::make_unique<State>()) {
  // Everything is prepared before the fork, so the child only calls chdir, execv and _exit. argv
  // points into these strings, which must not change or move afterwards.
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  state_->pid = ::fork();
  if (state_->pid == 0) {
    // Failures in the child show up as exit codes: 126 for the folder, 127 for the program. _exit
    // skips the parent's exit handlers and buffered output.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

Child::~Child() {
  // A pid of -1 must not reach kill, where it means every process the caller may signal.
  if (state_->pid <= 0 || state_->reaped) return;
  ::kill(state_->pid, SIGKILL);
  while (::waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool Child::started() const { return state_->pid > 0; }
std::uint32_t Child::pid() const { return static_cast<std::uint32_t>(state_->pid); }

// Polls every 5 ms. Gives the exit code, or -1 if a signal ended the child, and none on timeout or
// once the child was already reaped.
std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state_->reaped) {
    int status = 0;
    const pid_t done = ::waitpid(state_->pid, &status, WNOHANG);
    if (done == state_->pid) {
      state_->reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> arguments_of(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::string current_folder() { return std::filesystem::current_path().string(); }

std::unique_ptr<ProcessTable> make_process_table() { return std::make_unique<linux_desktop::ProcProcessTable>(); }

std::string process_path_form(const std::filesystem::path& executable) {
  return linux_desktop::windows_form_path(std::filesystem::canonical(executable).string());
}

}  // namespace obrin::contract
