// The file-system view in Windows form on Linux: "Z:\..." names the root "/"; other drives
// do not resolve.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system_view.h"

namespace obrin::linux_desktop {

// The largest file read_text_file reads; a Steam manifest is a few kilobytes.
inline constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{1024} * 1024;

// read_text_file reads regular files only (symbolic links followed), of at most
// MAX_TEXT_FILE_BYTES, and never waits: a FIFO or a device fails at once.
class LinuxFileSystemView final : public FileSystemView {
 public:
  Result<std::vector<std::string>> list_directory(std::string_view path) const override;
  Result<std::string> read_text_file(std::string_view path) const override;
};

// "Z:\home\u\x" -> "/home/u/x"; none for any other drive or a path that is not absolute.
std::optional<std::string> native_path_from_windows(std::string_view windows_path);

}  // namespace obrin::linux_desktop
