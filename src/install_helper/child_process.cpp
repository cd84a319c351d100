#include "install_helper/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "install_helper/refusal.h"
#include "platform/linux/unique_fd.h"

namespace obrin::install_helper {

using linux_desktop::UniqueFd;

namespace {

constexpr std::size_t OUTPUT_LIMIT = std::size_t{64} * 1024;

// Ties both posix_spawn objects to a scope, so each return in run_tool destroys them; a copy would
// destroy the same state twice.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::vector<std::string> tool_environment(std::span<const std::string_view> passed_names) {
  std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive",
                                          "LC_ALL=C.UTF-8"};
  for (const std::string_view name : passed_names) {
    const std::string key(name);
    // An unset variable is left out, while one set to nothing is passed on as "NAME=".
    if (const char* value = std::getenv(key.c_str())) environment.push_back(key + "=" + value);
  }
  return environment;
}

Result<ToolRun> run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         bool capture_output) {
  if (argv.empty() || !argv[0].starts_with('/')) return fail("программа задана не абсолютным путём");
  std::vector<char*> args;
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  UniqueFd reading(pipe_ends[0]), writing(pipe_ends[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made on descriptor 1 does not have close-on-exec, so it survives the exec while the
  // pipe's own two ends close.
  posix_spawn_file_actions_adddup2(&setup.actions, capture_output ? writing.get() : 2, 1);
  posix_spawn_file_actions_addchdir_np(&setup.actions, "/");
  // The helper ignores SIGPIPE (its caller may stop reading); the tools get the usual signals.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno.
  const int code = posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), env.data());
  if (code != 0) return fail(argv[0] + ": " + system_error_text(code));
  // Our write end has to be closed first: while it is open, the read below never meets the end of
  // the output.
  writing.reset();

  ToolRun run;
  if (capture_output) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(reading.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Past the limit the pipe is still drained, since a tool blocked on a full pipe would not
      // exit and waitpid would hang.
      if (run.output.size() < OUTPUT_LIMIT) run.output.append(chunk, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(argv[0] + ": " + system_error_text(errno));
  }
  // Exit code 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace obrin::install_helper
