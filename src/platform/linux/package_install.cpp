/*
 * Installs a downloaded Debian package and brings the program back afterwards. The start call
 * finds the privilege command, builds a shell command line around the helper script and spawns it
 * in a session of its own, then returns without waiting. The script runs apt-get at once, but
 * restarts the program only after the calling process has ended, so the caller has to exit for the
 * restart to happen. Success therefore means that the helper was started, not that the package was
 * installed. The temporary folder and file functions are separate steps for storing the package
 * beforehand.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/installer.h"
#include "platform/linux/unique_fd.h"

// Handed to posix_spawn so that the helper inherits this process's environment.
extern char** environ;

namespace obrin::installer {
namespace {

// The helper. It waits for the program to end before starting it again, so that the new copy
// does not hand over to the old one.
constexpr const char* HELPER_SCRIPT =
    "privilege=$1 package=$2 wait_pid=$3 program=$4; shift 4\n"
    "\"$privilege\" apt-get install --reinstall -y \"$package\" || exit $?\n"
    "while kill -0 \"$wait_pid\" 2>/dev/null; do sleep 0.1; done\n"
    "exec \"$program\" \"$@\"\n";

std::string system_error_text(int code) { return std::strerror(code); }

}  // namespace

Result<std::filesystem::path> make_private_temp_folder(const std::string& prefix) {
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
  // holds the real folder name afterwards.
  if (!mkdtemp(pattern.data()))  // mode 0700
    return fail("could not create a temporary folder in " + base.string() + ": " + system_error_text(errno));
  return std::filesystem::path(pattern);
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL makes the call fail if anything already has this name, a symbolic link included, so an
  // existing file is never overwritten. Mode 0600 leaves access to the owner only.
  linux_desktop::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail("could not create " + path.string() + ": " + system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may accept fewer bytes than offered, so each round continues from the count reached so
    // far. Empty input skips the loop and leaves an empty file.
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not write " + path.string() + ": " + system_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty()) return fail("no privilege command is set in this build");
  // A name with a slash is taken as a path and is not searched for in PATH, as a shell would do.
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return fail("the privilege command " + name + " cannot be run: " + system_error_text(errno));
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    // Empty elements are skipped: with PATH "/a::/b" the candidates are /a/name and then /b/name.
    // The first one that passes the access check wins.
    if (!folder.empty()) {
      const auto candidate = std::filesystem::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return fail("the privilege command " + name + " was not found");
}

std::vector<std::string> package_install_command(const std::filesystem::path& privilege_program,
                                                 const std::filesystem::path& package, pid_t wait_pid,
                                                 const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
  // After the script text, sh takes the next word as $0 and the rest as $1 onwards, so this order
  // must match the first line of the script. Its "shift 4" then leaves just the program's own
  // arguments in "$@". Passing the values as parameters keeps spaces and quotes in them from being
  // parsed as shell code.
  std::vector<std::string> command = {"/bin/sh",       "-c",           HELPER_SCRIPT,       "obrin-update-helper",
                                      privilege_program.string(), package.string(), std::to_string(wait_pid),
                                      program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

Result<void> start_detached(const std::vector<std::string>& command) {
  if (command.empty()) return fail("nothing to start");
  std::vector<char*> argv;
  // The pointers borrow the strings of command, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // its own session: no hang-up with ours
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first element has to be a path. It returns the error
  // number directly, which is why code and not errno is reported.
  const int code = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return fail("could not start the installation helper " + command[0] + ": " + system_error_text(code));
  return {};
}

std::span<const std::string_view> installer_extensions() {
  // Static storage is required, because the returned span only points at the array.
  static constexpr std::string_view EXTENSIONS[] = {"deb"};
  return EXTENSIONS;
}

Result<void> start_installer(const InstallerStart& start) {
  return start_package_install(start.privilege_command, start.installer, start.restart_program, start.process_args);
}

Result<void> start_package_install(const std::string& privilege_command, const std::filesystem::path& package,
                                   const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  auto privilege = find_program(privilege_command);
  if (!privilege) return fail(privilege.error());
  return start_detached(package_install_command(*privilege, package, ::getpid(), program, arguments));
}

}  // namespace obrin::installer
