#include "install_helper/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/unique_fd.h"

namespace obrin::install_helper {

using installer::InstallHelperStatus;
using linux_desktop::UniqueFd;

Step<std::vector<std::uint8_t>> read_package_file(const char* path, std::size_t limit) {
  const auto unreadable = [&](const std::string& why) {
    return refuse(InstallHelperStatus::unreadable_package, std::string("пакет ") + path + ": " + why);
  };
  // The name is looked up once, without following a final link and without opening the file
  // itself: opening a pipe would wait for a writer, and opening a device as root can act on it.
  UniqueFd located(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!located) return unreadable(system_error_text(errno));
  struct stat found {};
  if (::fstat(located.get(), &found) != 0) return unreadable(system_error_text(errno));
  if (S_ISLNK(found.st_mode)) return unreadable("на месте файла символическая ссылка");
  if (!S_ISREG(found.st_mode)) return unreadable("это не обычный файл");
  if (static_cast<std::uintmax_t>(found.st_size) > limit) return unreadable("файл больше допустимого");

  // The same file opened for reading through its descriptor, not through the name again.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(located.get());
  UniqueFd file(::open(by_descriptor.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) return unreadable(system_error_text(errno));
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return unreadable(system_error_text(errno));
  if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) return unreadable("файл подменён при открытии");

  // Read to the end, whatever the size said: the file may still be growing.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(found.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(system_error_text(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return unreadable("файл больше допустимого");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace obrin::install_helper
