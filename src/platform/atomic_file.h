// Replacing a small file so that a crash or a power loss leaves either the old or the new
// content, never an empty or a cut file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace obrin {

// Writes content to a new temporary file beside path, flushes it to the disk, renames it over
// path and flushes the folder. Creates the folder when missing. The file is readable by its
// owner only. On failure path keeps its old content and no temporary file stays.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace obrin
