// A read-only view of the file system in Windows-form paths (drive letter, backslashes), as
// the game classifier sees it. Used only to read Steam library manifests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin {

class FileSystemView {
 public:
  virtual ~FileSystemView() = default;

  // The names of a directory's entries as UTF-8 text (ill-formed bytes become U+FFFD), in the
  // order the platform returns them; entries that can't be read are skipped. Fails for the
  // whole directory when it can't be listed.
  virtual Result<std::vector<std::string>> list_directory(std::string_view path) const = 0;

  // The whole content of a file; fails when it can't be opened or read, or is not valid UTF-8.
  virtual Result<std::string> read_text_file(std::string_view path) const = 0;
};

}  // namespace obrin
