// Reading the package the caller named, once, into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "install_helper/refusal.h"

namespace obrin::install_helper {

// Larger packages are refused (the program's own package is a few megabytes).
constexpr std::size_t PACKAGE_SIZE_LIMIT = std::size_t{512} << 20;

// The whole content of the regular file at `path`. A symbolic link in its place, a folder, a
// pipe or a device is refused without being opened for reading, and the file is never read
// again: whatever happens to it later does not reach the installation.
Step<std::vector<std::uint8_t>> read_package_file(const char* path, std::size_t limit = PACKAGE_SIZE_LIMIT);

}  // namespace obrin::install_helper
