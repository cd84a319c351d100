#include "platform/linux/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace obrin::linux_desktop {
namespace {

Result<std::filesystem::path> home() {
  if (const char* value = std::getenv("HOME"); value && *value == '/') return std::filesystem::path(value);
  // The path copies pw_dir at once, since a later getpwuid call may overwrite it.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
    return std::filesystem::path(entry->pw_dir);
  return fail("the home folder is unknown");
}

// A base folder from its variable when that holds an absolute path, else under the home folder.
Result<std::filesystem::path> base(const char* variable, const char* under_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  auto home_dir = home();
  if (!home_dir) return home_dir;
  return *home_dir / under_home;
}

}  // namespace

Result<std::filesystem::path> xdg_config_home() { return base("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> xdg_data_home() { return base("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> xdg_cache_home() { return base("XDG_CACHE_HOME", ".cache"); }

// What lies there decides what the program reads and whom it answers (the dialogs' catalogs, the
// one-copy socket): a folder another user may enter or change, or a link that can be pointed
// elsewhere later, is no runtime folder at all.
Result<std::filesystem::path> xdg_runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || *value != '/') return fail("XDG_RUNTIME_DIR is not set");
  const std::string folder = value;
  struct stat status {};
  if (lstat(value, &status) != 0) return fail("the runtime folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return fail("the runtime folder " + folder + " is not a folder");
  if (status.st_uid != geteuid()) return fail("the runtime folder " + folder + " belongs to another user");
  if ((status.st_mode & 077) != 0) return fail("the runtime folder " + folder + " is open to other users");
  return std::filesystem::path(folder);
}

std::vector<std::filesystem::path> xdg_config_dirs() {
  const char* value = std::getenv("XDG_CONFIG_DIRS");
  if (!value || !*value) return {"/etc/xdg"};
  std::vector<std::filesystem::path> dirs;
  std::string_view rest(value);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    // `/a::b:/c` gives `/a` and `/c`. If no entry is absolute the list is empty; `/etc/xdg` does
    // not step in.
    if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

}  // namespace obrin::linux_desktop
