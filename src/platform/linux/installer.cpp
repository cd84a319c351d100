#include "platform/linux/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/install_helper_status.h"
#include "platform/linux/unique_fd.h"

extern char** environ;

namespace obrin::installer {
namespace {

// Waits for the old program to end, then starts the new one in its place.
constexpr const char* RESTART_SCRIPT =
    "wait_pid=$1 program=$2; shift 2\n"
    "while kill -0 \"$wait_pid\" 2>/dev/null; do sleep 0.1; done\n"
    "exec \"$program\" \"$@\"\n";

std::string system_error_text(int code) { return std::strerror(code); }

// Only a program named by its absolute path is run with administrator rights: a name looked up
// on the user's PATH could be anyone's.
Result<void> check_absolute_program(const std::filesystem::path& program, const std::string& what) {
  if (program.empty() || !program.is_absolute())
    return fail(what + " \"" + program.string() + "\" is not an absolute path");
  if (::access(program.c_str(), X_OK) != 0)
    return fail(what + " " + program.string() + " cannot be run: " + system_error_text(errno));
  return {};
}

Result<pid_t> spawn(const std::vector<std::string>& command, bool own_session) {
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int code = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return fail("could not start " + command[0] + ": " + system_error_text(code));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Waits for the helper; once the package is installed, the new version is set to take over
// when this program has ended.
Result<void> outcome_of(pid_t helper, const InstallerStart& start) {
  const int status = wait_for(helper);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(install_failure_text(status));
  if (auto restart = start_after_exit(::getpid(), start.restart_program, start.process_args); !restart)
    return fail("обновление установлено, но OBRIN не удалось перезапустить: " + restart.error());
  return {};
}

}  // namespace

Result<std::filesystem::path> make_private_temp_folder(const std::string& prefix) {
  // A relative TMPDIR would name a folder relative to wherever the program was started, and the
  // root helper, started elsewhere, would not find the package: such a value is made absolute.
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  if (error || base.empty()) base = "/tmp";
  if (!base.is_absolute()) {
    base = std::filesystem::absolute(base, error);
    if (error) base = "/tmp";
  }
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data()))  // mode 0700
    return fail("could not create a temporary folder in " + base.string() + ": " + system_error_text(errno));
  return std::filesystem::path(pattern);
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  linux_desktop::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail("could not create " + path.string() + ": " + system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not write " + path.string() + ": " + system_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> start_after_exit(pid_t wait_pid, const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/bin/sh",       "-c", RESTART_SCRIPT, "obrin-restart", std::to_string(wait_pid),
                                      program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto started = spawn(command, true);  // its own session: no hang-up with ours
  if (!started) return fail(started.error());
  return {};
}

std::string install_failure_text(int wait_status) {
  if (wait_status == -1) return "не удалось дождаться окончания установки";
  if (WIFSIGNALED(wait_status)) return "установка прервана (сигнал " + std::to_string(WTERMSIG(wait_status)) + ")";
  return install_helper_failure_text(WEXITSTATUS(wait_status));
}

std::string_view update_platform_name() { return "linux"; }

std::span<const std::string_view> installer_extensions() {
  static constexpr std::string_view EXTENSIONS[] = {"deb"};
  return EXTENSIONS;
}

bool installer_reads_folder_after_start() { return false; }

bool installer_may_come_in_archive() { return false; }

void start_installer(const InstallerStart& start, std::function<void(Result<void>)> finished) {
  // The privilege command authenticates the process that started it, so this process starts it
  // itself (no shell in between) and stays its parent while it runs.
  if (auto checked = check_absolute_program(start.program, "the privilege command"); !checked) return finished(checked);
  std::vector<std::string> command{start.program.string()};
  command.insert(command.end(), start.arguments.begin(), start.arguments.end());
  auto helper = spawn(command, false);
  if (!helper) return finished(fail(helper.error()));

  const pid_t pid = *helper;
  try {
    std::thread([pid, start, finished] { finished(outcome_of(pid, start)); }).detach();
  } catch (const std::system_error&) {
    finished(outcome_of(pid, start));  // no thread to wait on: the event loop waits instead
  }
}

}  // namespace obrin::installer
