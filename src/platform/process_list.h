// The process list: a table of running processes kept between refreshes, each with its
// executable path in Windows form (drive letter, backslashes) when the system gives one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obrin {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::string> path;  // UTF-8; absent when the process's executable can't be read
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // Adds the processes that are new since the last refresh and reads their executable paths
  // (once per process in practice), and drops the processes that have exited. Nothing else is
  // gathered about any process.
  virtual void refresh() = 0;

  // The table as of the last refresh.
  virtual const std::vector<ProcessEntry>& processes() const = 0;
};

}  // namespace obrin
