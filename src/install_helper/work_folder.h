// The root-owned folders the package is copied into before the package manager sees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "install_helper/refusal.h"
#include "platform/linux/unique_fd.h"

namespace obrin::install_helper {

// The work folder, held locked for this run. Missing folders on its path are made (0700); every
// folder on the path must be a real folder, not a link, owned by root and writable by nobody
// else (a sticky one such as /tmp excepted on the way, not the work folder itself), so that no
// user can move another folder in its place. Leftovers of an earlier run that was killed are
// removed; the lock keeps two runs from removing each other's files.
Step<linux_desktop::UniqueFd> open_work_folder(std::string_view path);

// One run's folder (0700, root's) inside the work folder, with the package copy in it; removed
// with everything in it when the object goes.
class RunFolder {
 public:
  static Step<RunFolder> make(const linux_desktop::UniqueFd& work_folder, std::string_view work_path);
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&&) = delete;
  ~RunFolder();

  // Writes the bytes into a new file of the folder; answers its path.
  Step<std::string> write_package(std::span<const std::uint8_t> bytes);

 private:
  RunFolder(int work_folder, std::string name, std::string path, linux_desktop::UniqueFd folder);

  int work_folder_ = -1;  // borrowed: the caller's open work folder outlives this object
  std::string name_;
  std::string path_;
  linux_desktop::UniqueFd folder_;
};

}  // namespace obrin::install_helper
