// Replacing a small file so that a crash or a power loss leaves either the old or the new
// content, never an empty or a cut file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace obrin {

// Who may read the new file: its owner only (settings, state), or everyone (files that other
// programs of the desktop read, such as an autostart entry). Windows files take the access
// rules of their folder, so there this only matters on Linux.
enum class FileReaders { owner, everyone };

struct FileReplaceFailure {
  int system_error = 0;  // errno (Linux) or GetLastError (Windows); 0 when neither tells
  std::string text;
};

// Writes content to a new temporary file beside path (a hidden name, "." + the file's name +
// ".tmp-" + a random part, that no reader takes for the file itself), flushes it to the disk,
// renames it over path and flushes the folder. Creates the folder when missing. On failure
// path keeps its old content and no temporary file stays.
std::expected<void, FileReplaceFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view content, FileReaders readers);

// The same for the program's own files: readable by their owner only; a failure as a text.
inline Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  auto replaced = replace_file_atomically(path, content, FileReaders::owner);
  if (!replaced) return fail(std::move(replaced.error().text));
  return {};
}

}  // namespace obrin
