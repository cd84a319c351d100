// Every process a test starts, itself or through the code it tests, ends with that test: the
// test program adopts every orphan among its descendants (a child subreaper), and when a test
// ends, every descendant that was not there when it began is killed. A process left behind
// would otherwise keep running, and keep the test runner's output pipe open, for ever (the
// runner's own time limit kills the test program alone, and then waits for that pipe).
// Processes started before a test (a suite's shared server) end with their suite, and all the
// rest when the program ends. A test that runs past its time limit is named, its processes are
// ended, and so is the program, before the runner's limit comes.
#include "support/process_guard.h"

#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace obrin::test {
namespace {

struct ProcessEntry {
  ProcessId id;
  pid_t parent = 0;
  char state = '?';
};

// Reads /proc/PID/stat: the state, the parent and the start time (fields 3, 4 and 22).
bool read_entry(pid_t pid, ProcessEntry& entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto name_end = line.rfind(')');  // the name may hold spaces and parentheses
  if (name_end == std::string::npos) return false;
  std::istringstream fields(line.substr(name_end + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value && values.size() < 20;) values.push_back(value);
  if (values.size() < 20) return false;
  entry.id.pid = pid;
  entry.state = values[0].empty() ? '?' : values[0][0];
  entry.parent = static_cast<pid_t>(std::stol(values[1]));
  entry.id.start_time = std::stoull(values[19]);
  return true;
}

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> found;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = item.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry entry;
    if (read_entry(static_cast<pid_t>(std::stol(name)), entry)) found.push_back(entry);
  }
  return found;
}

std::vector<ProcessEntry> descendant_entries(pid_t root) {
  std::multimap<pid_t, ProcessEntry> by_parent;
  for (const auto& entry : all_processes()) by_parent.emplace(entry.parent, entry);
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    auto [begin, end] = by_parent.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      found.push_back(it->second);
      parents.push_back(it->second.id.pid);
    }
  }
  return found;
}

// The time one test may take; the test runner's limit (TIMEOUT in cmake/modules.cmake) is
// longer, so that this one, which names the test and ends its processes, comes first.
long test_time_limit_seconds() {
  const char* text = std::getenv("OBRIN_TEST_TIME_LIMIT");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? seconds : 50;
}

std::set<ProcessId> live_descendants_of(pid_t root) {
  std::set<ProcessId> live;
  for (const auto& entry : descendant_entries(root))
    if (entry.state != 'Z' && entry.state != 'X') live.insert(entry.id);
  return live;
}

// What a process runs, for the report: its command line, cut short.
std::string command_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (text.size() > 160) text = text.substr(0, 160) + "…";
  return text;
}

// Kills every running descendant of root but those kept and the one that kills; says which.
std::size_t kill_descendants_of(pid_t root, const std::set<ProcessId>& keep, std::string* killed = nullptr) {
  std::set<ProcessId> ended;
  // A process may start another between the look and the kill: look again until none is left.
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    for (const auto& id : live_descendants_of(root)) {
      if (keep.count(id) || id.pid == getpid()) continue;
      if (killed && !ended.count(id)) *killed += "\n    " + std::to_string(id.pid) + ": " + command_of(id.pid);
      ::kill(id.pid, SIGKILL);
      ended.insert(id);
      any = true;
    }
    if (!any) break;
    usleep(1000);
  }
  return ended.size();
}

// The running test's time is watched by a process of its own, since a thread would change what
// the tests see of this one (a test that forks a child to run out of room for threads there
// would find the thread's cached stack). It hears "start SECONDS NAME" and "stop" lines; when a
// test runs past its limit it says so, ends the test's processes and the test program; it ends
// when the test program does (the pipe closes).
class Watchdog {
 public:
  Watchdog() {
    int commands[2];
    if (::pipe(commands) != 0) return;
    const pid_t watched = getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(commands[1]);
      watch(commands[0], watched);
    }
    ::close(commands[0]);
    if (pid_ < 0) {
      ::close(commands[1]);
      return;
    }
    ::fcntl(commands[1], F_SETFD, FD_CLOEXEC);  // no program a test starts holds it
    to_watchdog_ = commands[1];
  }

  pid_t pid() const { return pid_; }

  void start(const std::string& name) {
    send("start " + std::to_string(test_time_limit_seconds()) + " " + name + "\n");
  }
  void stop() { send("stop\n"); }

 private:
  void send(const std::string& line) {
    if (to_watchdog_ >= 0) [[maybe_unused]]
      auto written = ::write(to_watchdog_, line.data(), line.size());
  }

  [[noreturn]] static void watch(int commands, pid_t watched) {
    std::string pending, name;
    long limit = 0;
    auto deadline = std::chrono::steady_clock::time_point::max();
    for (;;) {
      int wait_ms = -1;
      if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
      }
      pollfd ready{commands, POLLIN, 0};
      const int got = ::poll(&ready, 1, wait_ms);
      if (got == 0) {
        std::fprintf(stderr, "\n[ process guard ] %s ran past its time limit of %lds; stopped\n", name.c_str(), limit);
        std::fflush(stderr);
        kill_descendants_of(watched, {});
        ::kill(watched, SIGKILL);
        std::_Exit(0);
      }
      if (got < 0) continue;
      char buffer[512];
      const ssize_t size = ::read(commands, buffer, sizeof buffer);
      if (size <= 0) std::_Exit(0);  // the test program has ended
      pending.append(buffer, static_cast<std::size_t>(size));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        std::string word;
        line >> word;
        if (word == "start" && line >> limit) {
          std::getline(line >> std::ws, name);
          deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
        } else {
          deadline = std::chrono::steady_clock::time_point::max();
        }
      }
    }
  }

  pid_t pid_ = -1;
  int to_watchdog_ = -1;
};

// Made once, before the first test, and never destroyed: it ends with the program.
Watchdog& watchdog() {
  static Watchdog& made = *new Watchdog;
  return made;
}

ProcessId watchdog_id() {
  ProcessEntry entry;
  if (watchdog().pid() > 0 && read_entry(watchdog().pid(), entry)) return entry.id;
  return {};
}

class EndWhatTestsLeave : public testing::EmptyTestEventListener {
  void OnTestSuiteStart(const testing::TestSuite&) override { before_suite_ = live_descendants(); }
  void OnTestStart(const testing::TestInfo& test) override {
    before_test_ = live_descendants();
    watchdog_.start(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    watchdog_.stop();
    end_and_report(before_test_, test.name());
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override { end_and_report(before_suite_, suite.name()); }
  // What the program's own set-up started (a bus for all its tests) ends here, unreported.
  void OnTestProgramEnd(const testing::UnitTest&) override { end_descendants({}); }

  // Says what was left, so that a test that leaks is found and mended, not only tidied after.
  static void end_and_report(const std::set<ProcessId>& keep, const char* scope) {
    std::string killed;
    if (const auto count = end_descendants(keep, &killed))
      std::fprintf(stderr, "[ process guard ] %s left %zu process(es) running; they were killed:%s\n", scope, count,
                   killed.c_str());
  }

  std::set<ProcessId> before_suite_, before_test_;
  Watchdog& watchdog_ = watchdog();
};

}  // namespace

std::set<ProcessId> live_descendants() {
  auto live = live_descendants_of(getpid());
  live.erase(watchdog_id());
  return live;
}

std::size_t end_descendants(const std::set<ProcessId>& keep, std::string* killed) {
  auto kept = keep;
  kept.insert(watchdog_id());
  return kill_descendants_of(getpid(), kept, killed);
}

namespace {

// Before main(), so that the guard holds from the first test on, whatever main the program has.
[[maybe_unused]] const bool installed_at_start = [] {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  testing::UnitTest::GetInstance()->listeners().Append(new EndWhatTestsLeave);
  return true;
}();

}  // namespace
}  // namespace obrin::test
#endif

#ifdef _WIN32
// Windows (under Wine): the test program and every process it starts belong to one job, which
// kills them all when the test program ends, however it ends; a process started in a test and
// still running when the test ends is ended then, unless it is one of the system's own.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace obrin::test {
namespace {

HANDLE job() {
  static HANDLE made = [] {
    HANDLE handle = CreateJobObjectW(nullptr, nullptr);
    if (!handle) return HANDLE{};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(handle, GetCurrentProcess())) {
      CloseHandle(handle);
      return HANDLE{};
    }
    return handle;  // closed by the system when the program ends, and the job with it
  }();
  return made;
}

std::set<DWORD> job_processes() {
  std::set<DWORD> found;
  if (!job()) return found;
  std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (!QueryInformationJobObject(job(), JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()), nullptr))
    return found;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) found.insert(static_cast<DWORD>(list->ProcessIdList[i]));
  found.erase(GetCurrentProcessId());
  return found;
}

// A program of the system itself (under Wine: the desktop and its notification area, started
// on demand by the first program that needs them), which later tests use too.
bool is_system_program(HANDLE process) {
  wchar_t image[MAX_PATH * 2];
  DWORD size = static_cast<DWORD>(std::size(image));
  wchar_t system[MAX_PATH];
  const UINT system_size = GetWindowsDirectoryW(system, MAX_PATH);
  if (!QueryFullProcessImageNameW(process, 0, image, &size) || system_size == 0 || size < system_size) return false;
  return CompareStringOrdinal(image, static_cast<int>(system_size), system, static_cast<int>(system_size), TRUE) ==
         CSTR_EQUAL;
}

class EndWhatTestsLeave : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { before_ = job_processes(); }
  void OnTestEnd(const testing::TestInfo& test) override {
    std::size_t ended = 0;
    for (DWORD id : job_processes()) {
      if (before_.count(id)) continue;
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
        if (!is_system_program(process) && TerminateProcess(process, 1)) ++ended;
        CloseHandle(process);
      }
    }
    if (ended)
      std::fprintf(stderr, "[ process guard ] %s left %zu process(es) running; they were ended\n", test.name(), ended);
  }
  std::set<DWORD> before_;
};

[[maybe_unused]] const bool installed_at_start = [] {
  job();
  testing::UnitTest::GetInstance()->listeners().Append(new EndWhatTestsLeave);
  return true;
}();

}  // namespace
}  // namespace obrin::test
#endif
