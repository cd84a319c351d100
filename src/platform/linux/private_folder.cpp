#include "platform/linux/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/unique_fd.h"

namespace obrin::linux_desktop {

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("не удалось создать папку " + made.string() + ": " + std::strerror(errno));
  }
  // Through one open descriptor, so that what is checked is what is narrowed.
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail("не удалось открыть папку " + folder.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(fd.get(), &status) != 0)
    return fail("не удалось прочитать папку " + folder.string() + ": " + std::strerror(errno));
  if (status.st_uid != geteuid()) return fail("папка " + folder.string() + " принадлежит другому пользователю");
  if ((status.st_mode & 07777) != 0700 && fchmod(fd.get(), 0700) != 0)
    return fail("не удалось закрыть папку " + folder.string() + " от других пользователей: " + std::strerror(errno));
  return {};
}

}  // namespace obrin::linux_desktop
