// The user's autostart file: read as the session reads it, written whole and atomically, and
// only ever in the user's own folder.
#include "platform/linux/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/linux/folders.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/utf8_text.h"

namespace obrin::linux_desktop {
namespace {

// A bigger file is no autostart entry; reading stops there.
constexpr off_t MAX_ENTRY_SIZE = 1 << 20;

std::unexpected<AutostartFailure> failure(int error, const std::string& what) {
  AutostartFailureKind kind = AutostartFailureKind::other;
  if (error == EACCES || error == EPERM) kind = AutostartFailureKind::access_denied;
  if (error == ENOENT) kind = AutostartFailureKind::not_found;
  return std::unexpected(AutostartFailure{kind, what + ": " + std::generic_category().message(error)});
}

std::unexpected<AutostartFailure> failure(const std::string& text) {
  return std::unexpected(AutostartFailure{AutostartFailureKind::other, text});
}

enum class Presence { absent, unreadable, readable };

struct EntryFile {
  Presence presence = Presence::absent;
  std::string text;
};

// Reads an entry file. A file that is there but cannot be read (no rights, not a regular file,
// too big) is "unreadable"; a folder that cannot be searched is a failure, since whether the
// file exists is then unknown.
AutostartResult<EntryFile> read_entry_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryFile{};
    if (errno == EACCES) return failure(errno, "cannot look into " + path.parent_path().string());
    return EntryFile{Presence::unreadable, {}};
  }
  // Non-blocking, so that a pipe placed there cannot stall the caller.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_ENTRY_SIZE)
    return EntryFile{Presence::unreadable, {}};
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return EntryFile{Presence::unreadable, {}};
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > static_cast<size_t>(MAX_ENTRY_SIZE)) return EntryFile{Presence::unreadable, {}};
  }
  return EntryFile{Presence::readable, std::move(text)};
}

bool starts_session(const EntryFile& file) {
  if (file.presence != Presence::readable) return false;
  const auto keys = parse_desktop_entry(file.text);
  return keys && autostart_keys_enabled(*keys);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Creates the folder and its missing parents, new ones private to the user.
AutostartResult<void> make_folders(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = make_folders(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return failure(errno, "cannot create " + dir.string());
  }
  if (errno != EEXIST) return failure(errno, "cannot create " + dir.string());
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return failure(errno, "cannot create " + dir.string());
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR, "cannot create " + dir.string());
  return {};
}

// Replaces dir/name with the text, atomically; readable by the session and everyone else, as
// desktop entries are.
AutostartResult<void> replace_file(const std::filesystem::path& dir, const std::string& name, std::string_view text) {
  if (auto made = make_folders(dir); !made) return made;
  const std::filesystem::path target = dir / name;
  auto replaced = replace_file_atomically(target, text, FileReaders::everyone);
  if (!replaced) {
    if (replaced.error().system_error == 0) return failure(replaced.error().text);
    return failure(replaced.error().system_error, "cannot write " + target.string());
  }
  return {};
}

class XdgAutostartEntry final : public AutostartEntry {
 public:
  XdgAutostartEntry(std::optional<XdgAutostartPlaces> places, std::optional<std::filesystem::path> program,
                    std::string product_name, std::string identifier, std::vector<std::string> arguments)
      : places_(std::move(places)),
        program_(std::move(program)),
        name_(std::move(product_name)),
        file_name_(name_ + ".desktop"),
        identifier_(std::move(identifier)),
        arguments_(std::move(arguments)) {}

  AutostartResult<void> enable() override {
    std::lock_guard hold(lock_);
    auto places = writable_places();
    if (!places) return std::unexpected(places.error());
    auto program = program_path();
    if (!program) return std::unexpected(program.error());
    return replace_file(places->user_dir, file_name_, file_text(*program, false));
  }

  AutostartResult<void> disable() override {
    std::lock_guard hold(lock_);
    auto places = writable_places();
    if (!places) return std::unexpected(places.error());
    for (const auto& dir : places->system_dirs) {
      auto system_file = read_entry_file(dir / file_name_);
      if (system_file && system_file->presence != Presence::absent) {
        // Only a user file of the same name with Hidden=true switches a system entry off.
        auto program = program_path();
        return replace_file(places->user_dir, file_name_, file_text(program ? *program : "", true));
      }
    }
    const auto user_file = places->user_dir / file_name_;
    if (::unlink(user_file.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
    return failure(errno, "cannot remove " + user_file.string());
  }

  AutostartResult<bool> is_enabled() const override {
    std::lock_guard hold(lock_);
    auto places = current_places();
    if (!places) return std::unexpected(places.error());
    // The user's file decides whenever it is there, readable or not.
    auto user_file = read_entry_file(places->user_dir / file_name_);
    if (!user_file) return std::unexpected(user_file.error());
    if (user_file->presence != Presence::absent) return starts_session(*user_file);
    for (const auto& dir : places->system_dirs) {
      // A system folder we cannot look into is passed over, as the session does.
      auto system_file = read_entry_file(dir / file_name_);
      if (system_file && system_file->presence != Presence::absent) return starts_session(*system_file);
    }
    return false;
  }

 private:
  AutostartResult<XdgAutostartPlaces> current_places() const {
    if (places_) return *places_;
    auto found = xdg_autostart_places();
    if (!found) return failure(found.error());
    return *found;
  }

  // The places, unless the user's folder is one of the system folders (a configuration home
  // pointed at /etc/xdg, say): then writing would change the system's entries.
  AutostartResult<XdgAutostartPlaces> writable_places() const {
    auto places = current_places();
    if (!places) return places;
    for (const auto& dir : places->system_dirs)
      if (same_folder(places->user_dir, dir))
        return failure(EPERM, places->user_dir.string() + " is a system autostart folder");
    return places;
  }

  AutostartResult<std::filesystem::path> program_path() const {
    std::filesystem::path program;
    if (program_) {
      program = *program_;
    } else {
      std::error_code error;
      const auto link = std::filesystem::read_symlink("/proc/self/exe", error);
      if (error) return failure(error.value(), "cannot find the running program");
      program = live_program_path(link.native(), [](const std::filesystem::path& path) {
        std::error_code ignored;
        return std::filesystem::exists(path, ignored);
      });
    }
    // A desktop file is UTF-8 text; a path that is not cannot be written into one.
    if (!is_valid_utf8(program.native())) return failure("the program's path is not UTF-8 text: " + program.string());
    return program;
  }

  std::string file_text(const std::filesystem::path& program, bool hidden) const {
    return autostart_file_text({name_, identifier_, exec_value(program, arguments_), hidden});
  }

  const std::optional<XdgAutostartPlaces> places_;
  const std::optional<std::filesystem::path> program_;
  const std::string name_;
  const std::string file_name_;
  const std::string identifier_;
  const std::vector<std::string> arguments_;
  mutable std::mutex lock_;
};

}  // namespace

Result<XdgAutostartPlaces> xdg_autostart_places() {
  auto config_home = xdg_config_home();
  if (!config_home) return fail(config_home.error());
  XdgAutostartPlaces places{*config_home / "autostart", {}};
  for (const auto& dir : xdg_config_dirs()) places.system_dirs.push_back(dir / "autostart");
  return places;
}

std::shared_ptr<AutostartEntry> make_xdg_autostart_entry(std::string product_name, std::string identifier,
                                                         std::vector<std::string> arguments) {
  return std::make_shared<XdgAutostartEntry>(std::nullopt, std::nullopt, std::move(product_name), std::move(identifier),
                                             std::move(arguments));
}

std::shared_ptr<AutostartEntry> make_xdg_autostart_entry(XdgAutostartPlaces places, std::filesystem::path program,
                                                         std::string product_name, std::string identifier,
                                                         std::vector<std::string> arguments) {
  return std::make_shared<XdgAutostartEntry>(std::move(places), std::move(program), std::move(product_name),
                                             std::move(identifier), std::move(arguments));
}

}  // namespace obrin::linux_desktop

namespace obrin {

std::string_view autostart_menu_text() { return "Запускать при входе в систему"; }

}  // namespace obrin
