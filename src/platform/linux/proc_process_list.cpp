/*
 * Maintains a table of running processes, sorted by pid, with executable paths in Windows form.
 * Each refresh lists /proc, merges the pids with the previous table and reads paths only for
 * entries not yet settled. A native executable's path is converted directly, while a Wine loader's
 * command line is searched for the program it runs. Paths and settled flags sit in two parallel
 * vectors, which must keep the same length and order.
 */
#include "platform/linux/proc_process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

#include "platform/linux/unique_fd.h"
#include "platform/linux/utf8_text.h"

namespace obrin {
namespace {

using linux_desktop::UniqueDir;
using linux_desktop::UniqueFd;

// The whole name has to be a number: "12a", "0" and values beyond 32 bits give nothing.
std::optional<std::uint32_t> parse_pid(const char* name) {
  std::uint32_t pid = 0;
  const char* end = name;
  while (*end) ++end;
  auto [stop, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
  return pid;
}

std::optional<std::string> read_link(const char* link) {
  std::string target(256, '\0');
  for (;;) {
    const auto length = readlink(link, target.data(), target.size());
    if (length < 0) return std::nullopt;
    // readlink cuts a long target off without an error, so a result that fills the buffer may be
    // incomplete and is read again at double the size. With 256 bytes, a length of 255 is accepted
    // and 256 leads to a retry with 512.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The first two elements are all we look at; a Windows path is far shorter than this.
std::optional<std::string> read_command_line_head(std::uint32_t pid) {
  std::array<char, 64> file;
  std::snprintf(file.data(), file.size(), "/proc/%u/cmdline", pid);
  UniqueFd fd(open(file.data(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text(65536, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    // A single read may return only part of the data, so reading goes on until end of file, an
    // error or a full buffer.
    const auto got = read(fd.get(), text.data() + filled, text.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

// An absent path with settled true is a final answer: the process stays in the table without a
// path.
struct PathRead {
  std::optional<std::string> path;
  bool settled = true;  // false: look again at the next refresh
};

PathRead read_executable_path(std::uint32_t pid) {
  std::array<char, 64> link;
  std::snprintf(link.data(), link.size(), "/proc/%u/exe", pid);
  // Fails for another user's process, a zombie and a kernel thread: no path, never a game.
  auto native = read_link(link.data());
  if (!native) return {};
  // The braces set only the path, so settled keeps its default of true.
  if (!is_wine_loader(*native)) return {windows_form_path(*native)};
  auto command_line = read_command_line_head(pid);
  if (!command_line) return {};  // it has exited
  auto program = wine_program_path(*command_line);
  // A loader that does not show a Windows program yet is still starting.
  return {program, program.has_value()};
}

bool is_absolute_windows_path(std::string_view text) {
  return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':' && text[2] == '\\';
}

}  // namespace

std::string windows_form_path(std::string_view native_path) {
  std::string path = "Z:";
  path += to_valid_utf8(native_path);
  // Starts after the "Z:" prefix and runs after the UTF-8 repair, so only the separators change.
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
    // Without a NUL, end is npos and substr takes the whole remainder; the loop then stops after
    // checking it.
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
    settled_.clear();
    return;
  }
  std::vector<std::uint32_t> pids;
  pids.reserve(entries_.size() + 64);
  while (const dirent* entry = readdir(proc.get())) {
    // Cheaply drops names such as "self" before the full parse; a pid never starts with 0.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (auto pid = parse_pid(entry->d_name)) pids.push_back(*pid);
  }
  // The merge below walks both lists once and needs them in ascending order, which readdir does
  // not promise.
  std::sort(pids.begin(), pids.end());

  // Merge the new listing into the old table: keep what is known, add the new, drop the gone.
  std::vector<ProcessEntry> next;
  std::vector<bool> next_settled;
  next.reserve(pids.size());
  next_settled.reserve(pids.size());
  std::size_t known = 0;
  // With 10, 20, 30 in the old table and 10, 25, 30 listed, the entries for 10 and 30 are moved
  // over, 20 is passed by and 25 is added unsettled.
  for (const auto pid : pids) {
    while (known < entries_.size() && entries_[known].pid < pid) ++known;
    if (known < entries_.size() && entries_[known].pid == pid) {
      // Moving out of the old table is fine, since known only advances and the table is replaced
      // at the end.
      next.push_back(std::move(entries_[known]));
      next_settled.push_back(settled_[known]);
    } else {
      next.push_back(ProcessEntry{pid, std::nullopt});
      next_settled.push_back(false);
    }
  }
  for (std::size_t i = 0; i < next.size(); ++i) {
    // Settled entries cost no further file access, so a refresh mostly pays for new processes and
    // loaders still starting.
    if (next_settled[i]) continue;
    auto read = read_executable_path(next[i].pid);
    next[i].path = std::move(read.path);
    next_settled[i] = read.settled;
  }
  entries_ = std::move(next);
  settled_ = std::move(next_settled);
}

}  // namespace obrin
