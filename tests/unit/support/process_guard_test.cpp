// The guard that ends what a test leaves running (support/process_guard.cpp), seen from outside:
// this program runs itself for one test that leaves a daemon behind, as careless test code or
// the program under test might, and watches that daemon end with that test.
#include "support/process_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/isolated_home.h"
#include "support/wait_until.h"

extern char** environ;

namespace obrin::test {
namespace {

constexpr const char* PID_FILE_VARIABLE = "OBRIN_GUARD_TEST_PID_FILE";

bool running(pid_t pid) {
  const auto stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  const auto state = stat.substr(stat.rfind(')') + 2, 1);
  return state != "Z" && state != "X";
}

// Run only from the test below: a daemon (its own session, deaf to SIGTERM, holding the test's
// standard output) that would sleep for five minutes, left behind as the test passes.
TEST(ProcessGuardFixture, DISABLED_LeavesADaemonBehind) {
  const char* pid_file = std::getenv(PID_FILE_VARIABLE);
  ASSERT_NE(pid_file, nullptr);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    setsid();
    if (fork() == 0) {
      signal(SIGTERM, SIG_IGN);
      test_support::write_file(std::string(pid_file) + ".part", std::to_string(getpid()));
      std::filesystem::rename(std::string(pid_file) + ".part", pid_file);
      execlp("sleep", "sleep", "300", nullptr);
    }
    _exit(0);
  }
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(pid_file); }));
}

TEST(ProcessGuard, EndsWhatATestLeftRunningWhenTheTestEnds) {
  const auto pid_file = isolated_home() / "daemon.pid";
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  setenv(PID_FILE_VARIABLE, pid_file.c_str(), 1);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ProcessGuardFixture.DISABLED_LeavesADaemonBehind";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t inner = 0;
  ASSERT_EQ(posix_spawn(&inner, self.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);

  // The runner reads the test's output until every process that holds it has ended: with the
  // daemon still sleeping, that end would not come.
  std::string text;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(inner, &status, 0);

  EXPECT_TRUE(ended) << "the test's output stayed open:\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[ process guard ] DISABLED_LeavesADaemonBehind left 1 process(es) running; they were killed:"),
            std::string::npos)
      << text;
  const auto daemon = test_support::read_file(pid_file);
  ASSERT_FALSE(daemon.empty()) << text;
  EXPECT_FALSE(running(static_cast<pid_t>(std::stol(daemon))));
}

}  // namespace
}  // namespace obrin::test
