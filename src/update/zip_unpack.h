// Unpacking an installer that came as a ZIP archive (zip_unpack.cpp, with libzip).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace obrin::update {

// Unpacks a ZIP archive into the folder. An entry with an absolute name, one whose name leads
// out of the folder, or a symbolic link is refused before anything is written.
Result<void> unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace obrin::update
