// The test programs' guard against processes that outlive their test (process_guard.cpp): it is
// linked into every test program and needs no call. Its two steps are open for the guard's own
// test and for fixtures that end their processes at a moment of their own.
#pragma once

#ifndef _WIN32
#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <tuple>

namespace obrin::test {

// A process as the kernel told it apart: its id with its start time, since ids are reused.
struct ProcessId {
  pid_t pid = 0;
  unsigned long long start_time = 0;
  bool operator<(const ProcessId& other) const {
    return std::tie(pid, start_time) < std::tie(other.pid, other.start_time);
  }
};

// Every running process below this one (children, theirs, and orphans this one adopted).
std::set<ProcessId> live_descendants();

// Kills every running descendant but those kept; answers how many it killed, and adds a line
// for each to killed (its id and command line) when given.
std::size_t end_descendants(const std::set<ProcessId>& keep, std::string* killed = nullptr);

}  // namespace obrin::test
#endif
