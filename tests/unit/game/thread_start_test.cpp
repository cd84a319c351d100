// A refused thread is a fatal error with its own text, not an abort from an escaping exception.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/threads.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "support/fake_app.h"
#include "support/wait_until.h"

namespace obrin::game {
namespace {

// Runs check in a child process whose address space has room for no new thread stack, and
// answers the child's exit status (the check's result, or the signal that ended it).
int in_process_without_room_for_threads(int (*check)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    std::string line;
    long size_kib = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) size_kib = std::stol(line.substr(7));
    const rlim_t limit = static_cast<rlim_t>(size_kib + 1024) * 1024;  // 1 MiB beyond what is mapped
    const rlimit address_space{limit, limit};
    if (size_kib == 0 || ::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(90);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ThreadStart, ARefusedThreadGivesTheFatalTextAndNoAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than this test leaves";
#endif
  EXPECT_EQ(in_process_without_room_for_threads([] {
              auto started = spawn_detached_thread([] {});
              return !started && started.error() == "failed to spawn thread" ? 0 : 1;
            }),
            0);

  EXPECT_EQ(in_process_without_room_for_threads([] {
              auto backend = std::make_shared<test_support::FakeBackend>();
              AppHandle app(backend, {"OBRIN", "0.1.3", "chat.obrin.client"});
              init_game_state(app);
              auto started = start_game_loop(app, GameSources{});
              return !started && started.error() == "failed to spawn thread" ? 0 : 1;
            }),
            0);
}

TEST(ThreadStart, AThreadThatCanBeMadeRuns) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(spawn_detached_thread([&ran] { ran = true; }));
  EXPECT_TRUE(test_support::wait_until([&] { return ran.load(); }));
}

}  // namespace
}  // namespace obrin::game
