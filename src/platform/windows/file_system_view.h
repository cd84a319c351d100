// The file system as the game classifier reads it on Windows: the system's own paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system_view.h"

namespace obrin::windows {

// Windows paths are the system's own; entry names and file texts are read as they are.
class Win32FileSystemView final : public FileSystemView {
 public:
  Result<std::vector<std::string>> list_directory(std::string_view path) const override;
  Result<std::string> read_text_file(std::string_view path) const override;
};

}  // namespace obrin::windows
