// Runs a tool to its end, for tests that make their fixtures with real tools (minisign, openssl).
#pragma once

#include <string>
#include <vector>

namespace obrin::test {

// Runs a program with arguments (no shell); stdin and stdout are /dev/null, stderr goes to the test's
// log. Answers the exit status (-1 when it could not start or was killed).
int run_program(const std::vector<std::string>& argv);

}  // namespace obrin::test
