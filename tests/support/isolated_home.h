// Each test process runs with a fresh temporary HOME, XDG folders and runtime folder, so that
// no test reads or writes a real user's files. The folder is removed when the process ends.
#pragma once

#include <filesystem>

namespace obrin::test {

// The temporary folder that stands in for the user's home in this test process.
const std::filesystem::path& isolated_home();

}  // namespace obrin::test
