#include "install_helper/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace obrin::install_helper {

using installer::InstallHelperStatus;
using linux_desktop::UniqueDir;
using linux_desktop::UniqueFd;

namespace {

constexpr const char* PACKAGE_NAME = "obrin-update.deb";  // apt-get takes a file only by a .deb name
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unexpected<Refusal> work_folder_failed(std::string_view path, const std::string& why) {
  return refuse(InstallHelperStatus::work_folder_failed, "служебная папка " + std::string(path) + ": " + why);
}

// Root's, and no one else may add, rename or remove entries in it.
bool is_safe_folder(const struct stat& folder, bool sticky_allowed) {
  if (!S_ISDIR(folder.st_mode) || folder.st_uid != 0) return false;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  // Mode 1777, as on /tmp, passes only with sticky_allowed: others can add entries there, but the
  // sticky bit stops them from renaming or removing root's.
  return sticky_allowed && (folder.st_mode & S_ISVTX) != 0;
}

// Removes everything inside the open folder; links are removed, never followed.
void remove_contents(int folder) {
  // fdopendir takes over its descriptor, so a duplicate is listed and the caller's stays open.
  // Closing the duplicate does not drop the flock, which lasts until the last duplicate is closed.
  UniqueDir listing(::fdopendir(::dup(folder)));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // This works for files and links; a folder fails here and is opened, emptied and removed
    // below. Entries that cannot be removed are passed over.
    if (::unlinkat(folder, entry->d_name, 0) == 0) continue;
    UniqueFd inner(::openat(folder, entry->d_name, FOLDER_FLAGS));
    if (!inner) continue;
    remove_contents(inner.get());
    ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
  }
}

}  // namespace

Step<UniqueFd> open_work_folder(std::string_view path) {
  if (!path.starts_with('/')) return work_folder_failed(path, "путь не абсолютный");
  UniqueFd folder(::open("/", FOLDER_FLAGS));
  if (!folder) return work_folder_failed(path, system_error_text(errno));
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || !is_safe_folder(info, true))
    return work_folder_failed(path, "корневая папка доступна другим на запись");

  std::vector<std::string> parts;
  for (std::string_view rest = path; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part == "..") return work_folder_failed(path, "путь содержит ..");
    // "/var//lib/./x" becomes var, lib, x.
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    UniqueFd next(::openat(folder.get(), part, FOLDER_FLAGS));
    if (!next && errno == ENOENT) {
      // EEXIST means the entry was made by someone else in between; the open and the check below
      // judge it like any other.
      if (::mkdirat(folder.get(), part, 0700) != 0 && errno != EEXIST)
        return work_folder_failed(path, "не удалось создать " + parts[i] + ": " + system_error_text(errno));
      next = UniqueFd(::openat(folder.get(), part, FOLDER_FLAGS));
    }
    if (!next) return work_folder_failed(path, parts[i] + ": " + system_error_text(errno));
    // Only folders before the last may be sticky: with three parts, i = 0 and i = 1 allow it and i
    // = 2 does not.
    if (::fstat(next.get(), &info) != 0 || !is_safe_folder(info, i + 1 < parts.size()))
      return work_folder_failed(path, parts[i] + " не принадлежит root или доступна другим на запись");
    folder = std::move(next);
  }

  // Waits while another run holds the lock. Clearing the folder before having it could delete that
  // run's package.
  if (::flock(folder.get(), LOCK_EX) != 0) return work_folder_failed(path, system_error_text(errno));
  remove_contents(folder.get());
  return folder;
}

Step<RunFolder> RunFolder::make(const UniqueFd& work_folder, std::string_view work_path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint8_t random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return work_folder_failed(work_path, system_error_text(errno));
    std::string name = "update-";
    // Eight bytes give 16 hex digits, with 0x0a written as "0a".
    for (const std::uint8_t byte : random) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      name += hex;
    }
    if (::mkdirat(work_folder.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return work_folder_failed(work_path, system_error_text(errno));
    }
    UniqueFd folder(::openat(work_folder.get(), name.c_str(), FOLDER_FLAGS));
    // The umask can take bits away from the mode given to mkdirat; fchmod sets exactly 0700.
    if (!folder || ::fchmod(folder.get(), 0700) != 0) {
      // Saved first because unlinkat may overwrite errno.
      const int error = errno;
      ::unlinkat(work_folder.get(), name.c_str(), AT_REMOVEDIR);
      return work_folder_failed(work_path, system_error_text(error));
    }
    std::string path = std::string(work_path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += "/" + name;
    return RunFolder(work_folder.get(), std::move(name), std::move(path), std::move(folder));
  }
  return work_folder_failed(work_path, "не удалось подобрать новое имя папки");
}

RunFolder::RunFolder(int work_folder, std::string name, std::string path, UniqueFd folder)
    : work_folder_(work_folder), name_(std::move(name)), path_(std::move(path)), folder_(std::move(folder)) {}

// The -1 marks the source as empty, so its destructor removes nothing and the folder is cleaned up
// once.
RunFolder::RunFolder(RunFolder&& other) noexcept
    : work_folder_(std::exchange(other.work_folder_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      folder_(std::move(other.folder_)) {}

RunFolder::~RunFolder() {
  if (work_folder_ < 0 || !folder_) return;
  remove_contents(folder_.get());
  folder_.reset();
  ::unlinkat(work_folder_, name_.c_str(), AT_REMOVEDIR);
}

Step<std::string> RunFolder::write_package(std::span<const std::uint8_t> bytes) {
  UniqueFd file(::openat(folder_.get(), PACKAGE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return work_folder_failed(path_, system_error_text(errno));
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round goes on from where the last one stopped.
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return work_folder_failed(path_, system_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return path_ + "/" + PACKAGE_NAME;
}

}  // namespace obrin::install_helper
