#include "platform/linux/download_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/download_rules.h"

namespace obrin::linux_desktop {
namespace {

// Enough for a person saving the same attachment again and again; a page cannot make more
// without every one of them being a file in the folder.
constexpr unsigned MAX_NAME_CHOICES = 10000;

std::string error_text(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// rename that never replaces; where the file system cannot do that in one step, a hard link
// (which never replaces either) and the removal of the old name.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<PartialDownload> reserve_partial_download(const std::filesystem::path& folder, const std::string& name) {
  for (unsigned n = 0; n < MAX_NAME_CHOICES; ++n) {
    const auto partial = folder / partial_download_name(name, n);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return PartialDownload{folder, name, partial};
    }
    if (errno != EEXIST) return fail(error_text("cannot create", partial));
  }
  return fail("no free temporary name for " + name + " in " + folder.string());
}

Result<std::filesystem::path> publish_download(const PartialDownload& download) {
  for (unsigned n = 0; n < MAX_NAME_CHOICES; ++n) {
    const auto target = download.folder / numbered_download_name(download.name, n);
    if (move_without_replacing(download.partial, target) == 0) return target;
    if (errno != EEXIST) return fail(error_text("cannot save", target));
  }
  return fail("no free name for " + download.name + " in " + download.folder.string());
}

Result<std::filesystem::path> publish_download_as(const PartialDownload& download, const std::filesystem::path& target,
                                                  bool replace) {
  const int moved =
      replace ? ::rename(download.partial.c_str(), target.c_str()) : move_without_replacing(download.partial, target);
  if (moved != 0) return fail(error_text("cannot save", target));
  return target;
}

void discard_partial_download(const PartialDownload& download) { ::unlink(download.partial.c_str()); }

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

// The desktop's folder tool names the folder in the session's language; this program speaks
// Russian, so a new folder gets the Russian name, and an English one already there is kept.
std::filesystem::path choose_download_folder(const char* xdg_download_dir, const std::filesystem::path& home) {
  std::error_code ignored;
  if (xdg_download_dir && *xdg_download_dir) {
    std::filesystem::path xdg(xdg_download_dir);
    if (!std::filesystem::equivalent(xdg, home, ignored) && xdg.lexically_normal() != home.lexically_normal()) {
      std::filesystem::create_directories(xdg, ignored);
      return xdg;
    }
  }
  for (const char* name : {"Загрузки", "Downloads"})
    if (std::filesystem::is_directory(home / name, ignored)) return home / name;
  std::filesystem::create_directories(home / "Загрузки", ignored);
  return home / "Загрузки";
}

}  // namespace obrin::linux_desktop
