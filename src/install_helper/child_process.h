// Running the package tools as root: by absolute path, from "/", with an environment of the
// helper's own making.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::install_helper {

// The package tools' environment: a fixed PATH, no questions from the package scripts, a
// fixed locale, and the named variables of the build's pass list that are set. Nothing else
// of the caller's environment.
std::vector<std::string> tool_environment(std::span<const std::string_view> passed_names);

struct ToolRun {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // standard output when it was asked for (the first 64 KiB)
};

// Runs argv[0] (an absolute path) with standard input from /dev/null. Its standard output is
// captured when `capture_output` is set, else it goes to our standard error, so that the
// helper's standard output stays empty and its own line comes last on standard error.
Result<ToolRun> run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         bool capture_output);

}  // namespace obrin::install_helper
