#include "platform/linux/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "platform/linux/unique_fd.h"
#include "platform/linux/utf8_text.h"

namespace obrin::linux_desktop {
namespace {

using linux_desktop::UniqueDir;
using linux_desktop::UniqueFd;

std::optional<std::uint32_t> parse_pid(const char* name) {
  std::uint32_t pid = 0;
  const char* end = name;
  while (*end) ++end;
  auto [stop, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
  return pid;
}

// "<pid>/<name>" in a caller's buffer, without formatting machinery: this runs for every
// process at every refresh, and is looked up relative to the open /proc.
const char* pid_file(std::array<char, 32>& buffer, std::uint32_t pid, std::string_view name) {
  char* out = std::to_chars(buffer.data(), buffer.data() + 16, pid).ptr;
  *out++ = '/';
  out = std::copy(name.begin(), name.end(), out);
  *out = '\0';
  return buffer.data();
}

// The link's target in the buffer, which grows as needed and is kept for the next call.
std::optional<std::string_view> read_link(int proc, const char* link, std::string& buffer) {
  if (buffer.size() < 256) buffer.resize(256);
  for (;;) {
    const auto length = readlinkat(proc, link, buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string_view(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

// The first two elements are all we look at, read in small steps since a Wine loader's line
// is read at every refresh; a Windows path is far shorter than the limit.
std::optional<std::string> read_command_line_head(int proc, std::uint32_t pid) {
  constexpr std::size_t STEP = 4096;
  constexpr std::size_t LIMIT = 65536;
  std::array<char, 32> file;
  UniqueFd fd(openat(proc, pid_file(file, pid, "cmdline"), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  while (text.size() < LIMIT && std::count(text.begin(), text.end(), '\0') < 2) {
    const auto filled = text.size();
    text.resize(filled + STEP);
    const auto got = read(fd.get(), text.data() + filled, STEP);
    text.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got <= 0) break;
  }
  return text;
}

// The Windows-form path of a process whose executable link reads `native` (none: unreadable,
// which is the case for another user's process, a zombie and a kernel thread).
std::optional<std::string> executable_path(int proc, std::uint32_t pid, std::optional<std::string_view> native) {
  if (!native) return std::nullopt;
  if (!is_wine_loader(*native)) return windows_form_path(*native);
  auto command_line = read_command_line_head(proc, pid);
  if (!command_line) return std::nullopt;  // it has exited
  return wine_program_path(*command_line);
}

bool is_absolute_windows_path(std::string_view text) {
  return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':' && text[2] == '\\';
}

}  // namespace

std::string windows_form_path(std::string_view native_path) {
  std::string path = "Z:";
  path += to_valid_utf8(native_path);
  std::replace(path.begin() + 2, path.end(), '/', '\\');
  return path;
}

bool is_wine_loader(std::string_view native_path) {
  const auto slash = native_path.rfind('/');
  const auto name = slash == std::string_view::npos ? native_path : native_path.substr(slash + 1);
  return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

std::optional<std::string> wine_program_path(std::string_view command_line) {
  for (int element = 0; element < 2 && !command_line.empty(); ++element) {
    const auto end = command_line.find('\0');
    const auto argument = command_line.substr(0, end);
    if (is_absolute_windows_path(argument)) return to_valid_utf8(argument);
    if (end == std::string_view::npos) break;
    command_line.remove_prefix(end + 1);
  }
  return std::nullopt;
}

void ProcProcessTable::refresh() {
  UniqueDir proc(opendir("/proc"));
  if (!proc) {
    entries_.clear();  // knowing nothing beats reporting stale processes
    known_.clear();
    return;
  }
  struct Listed {
    std::uint32_t pid;
    ino_t inode;
  };
  std::vector<Listed> listed;
  listed.reserve(entries_.size() + 64);
  while (const dirent* entry = readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (auto pid = parse_pid(entry->d_name)) listed.push_back({*pid, entry->d_ino});
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.pid < b.pid; });

  // Merge the new listing into the old table: keep what is unchanged, read the new and the
  // changed, drop the gone.
  std::vector<ProcessEntry> next;
  std::vector<Known> next_known;
  next.reserve(listed.size());
  next_known.reserve(listed.size());
  std::size_t old = 0;
  const int proc_fd = dirfd(proc.get());
  std::array<char, 32> link_name;
  for (const auto [pid, inode] : listed) {
    while (old < entries_.size() && entries_[old].pid < pid) ++old;
    const bool same_process = old < entries_.size() && entries_[old].pid == pid && known_[old].inode == inode;
    // Nothing can give a kernel thread or a zombie an executable, and their folder's inode
    // changes when their id goes to a new process: their link is not asked again.
    if (same_process && known_[old].no_executable) {
      next.push_back(std::move(entries_[old]));
      next_known.push_back(std::move(known_[old]));
      continue;
    }
    const auto link = read_link(proc_fd, pid_file(link_name, pid, "exe"), link_buffer_);
    const bool no_executable = !link && errno == ENOENT;
    const std::string_view target = link.value_or(std::string_view());
    if (same_process && target == known_[old].link && !(link && is_wine_loader(*link))) {
      next.push_back(std::move(entries_[old]));
      next_known.push_back(std::move(known_[old]));
      continue;
    }
    next.push_back(ProcessEntry{pid, executable_path(proc_fd, pid, link)});
    next_known.push_back(Known{inode, std::string(target), no_executable});
  }
  entries_ = std::move(next);
  known_ = std::move(next_known);
}

}  // namespace obrin::linux_desktop
