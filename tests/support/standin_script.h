// Pieces of the shell scripts that tests put in place of other programs.
#pragma once

#include <filesystem>
#include <string>

namespace obrin::test_support {

// A shell loop that waits until the test makes `file`, polling every `interval` seconds; a test
// that never does (it failed, or ended early) does not leave the stand-in waiting for ever:
// after `limit_seconds` the script ends with status 124.
inline std::string shell_wait_for_file(const std::filesystem::path& file, const std::string& interval = "0.05",
                                       int limit_seconds = 30) {
  const std::string quoted = "'" + file.string() + "'";  // test paths hold no quote
  return "obrin_waited=$(date +%s); while [ ! -e " + quoted +
         " ]; do "
         "[ $(( $(date +%s) - obrin_waited )) -ge " +
         std::to_string(limit_seconds) +
         " ] && exit 124; "
         "sleep " +
         interval + "; done";
}

}  // namespace obrin::test_support
