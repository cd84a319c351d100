#include "platform/linux/file_system_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/unique_fd.h"
#include "platform/linux/utf8_text.h"

namespace obrin::linux_desktop {
namespace {

using linux_desktop::UniqueDir;
using linux_desktop::UniqueFd;

Result<std::string> native_or_fail(std::string_view path) {
  auto native = native_path_from_windows(path);
  if (!native) return fail("not a path on this system: " + std::string(path));
  return *native;
}

}  // namespace

std::optional<std::string> native_path_from_windows(std::string_view windows_path) {
  if (windows_path.size() < 3 || (windows_path[0] != 'Z' && windows_path[0] != 'z') || windows_path[1] != ':' ||
      windows_path[2] != '\\')
    return std::nullopt;
  std::string native(windows_path.substr(2));
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

Result<std::vector<std::string>> LinuxFileSystemView::list_directory(std::string_view path) const {
  auto native = native_or_fail(path);
  if (!native) return std::unexpected(native.error());
  UniqueDir dir(opendir(native->c_str()));
  if (!dir) return fail(std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(to_valid_utf8(name));
  }
  return names;
}

// Manifests are small; a FIFO, a device or an endless file in their place must neither block
// the scanning thread nor fill its memory. Only a regular file is opened (a device's open can
// itself do something), the open does not wait, and at most the cap is read.
Result<std::string> LinuxFileSystemView::read_text_file(std::string_view path) const {
  auto native = native_or_fail(path);
  if (!native) return std::unexpected(native.error());
  struct stat info {};
  if (stat(native->c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (info.st_size > static_cast<off_t>(MAX_TEXT_FILE_BYTES)) return fail("file too large");
  const UniqueFd file(open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return fail(std::strerror(errno));
  const int fd = file.get();
  // It may have been replaced between the two looks.
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (info.st_size > static_cast<off_t>(MAX_TEXT_FILE_BYTES)) return fail("file too large");

  // Room for the size fstat gave and one byte more, to notice a file that grew; it grows up to
  // one byte past the cap.
  std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (content.size() > MAX_TEXT_FILE_BYTES) break;
      content.resize(std::min(content.size() * 2, MAX_TEXT_FILE_BYTES + 1));
    }
    const auto got = read(fd, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > MAX_TEXT_FILE_BYTES) return fail("file too large");
  content.resize(filled);
  if (!is_valid_utf8(content)) return fail("not UTF-8 text");
  return content;
}

}  // namespace obrin::linux_desktop
