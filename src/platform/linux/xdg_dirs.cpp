/*
 * Finds the user's base folders from environment variables, with fixed places under the home
 * folder as the fallback for config, data and cache. A value counts only when it starts with a
 * slash, so an unset, empty or relative one is passed over.
 */
#include "platform/linux/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace obrin::linux_desktop {
namespace {

Result<std::filesystem::path> home() {
  if (const char* value = std::getenv("HOME"); value && *value == '/') return std::filesystem::path(value);
  // Reached when HOME is unusable; getpwuid gives null for a user without an entry, and its result
  // is static storage, hence the copy into a path.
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

Result<std::filesystem::path> xdg_runtime_dir() {
  // No fallback under the home folder here: the caller gets the error.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value == '/') return std::filesystem::path(value);
  return fail("XDG_RUNTIME_DIR is not set");
}

}  // namespace obrin::linux_desktop
