#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace obrin {
namespace {

std::unexpected<FileReplaceFailure> failure(int error, const std::string& what, const std::filesystem::path& path) {
  return std::unexpected(FileReplaceFailure{error, what + " " + path.string() + ": " + std::strerror(error)});
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, FileReplaceFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view content, FileReaders readers) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(
        FileReplaceFailure{error.value(), "cannot create " + folder.string() + ": " + error.message()});

  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure(errno, "cannot create a file beside", path);
  // mkostemp makes the file for its owner only.
  int failed = 0;
  if (readers == FileReaders::everyone && ::fchmod(fd, 0644) != 0) failed = errno;
  // The content must be on the disk before the name points at it, or a power loss in between
  // leaves an empty file under the name.
  errno = 0;
  if (!failed && (!write_all(fd, content) || ::fsync(fd) != 0)) failed = errno ? errno : EIO;
  // Closed by hand: a failing close can mean lost data.
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) {
    ::unlink(temporary.c_str());
    return failure(failed, "cannot write", temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int renamed = errno;
    ::unlink(temporary.c_str());
    return failure(renamed, "cannot replace", path);
  }
  // And the rename itself is on the disk once the folder is flushed.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

}  // namespace obrin
