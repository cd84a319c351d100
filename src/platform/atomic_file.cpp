#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace obrin {
namespace {

std::string error_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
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

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("cannot create " + folder.string() + ": " + error.message());

  std::string temporary = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(error_text("cannot create a file beside", path));
  // The content must be on the disk before the name points at it, or a power loss in between
  // leaves an empty file under the name.
  const bool written = write_all(fd, content) && ::fsync(fd) == 0;
  const std::string failure = written ? std::string() : error_text("cannot write", temporary);
  if (::close(fd) != 0 && written) {
    ::unlink(temporary.c_str());
    return fail(error_text("cannot write", temporary));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(failure);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string text = error_text("cannot replace", path);
    ::unlink(temporary.c_str());
    return fail(text);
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
