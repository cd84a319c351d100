// The file steps of a download on Linux: the transfer is written under a hidden name of its own
// in the download folder and put under its real name only when complete, never over a file that
// is there, so a cut transfer leaves nothing half-written and no file of the user's is lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace obrin::linux_desktop {

struct PartialDownload {
  std::filesystem::path folder;
  std::string name;               // the cleaned name it is meant to have
  std::filesystem::path partial;  // the hidden file the transfer is written to
};

// Creates the hidden file, empty and readable by the user alone, under the first of
// partial_download_name(name, 0), (name, 1), … that does not exist: made with O_EXCL, so two
// downloads of one name never share it.
Result<PartialDownload> reserve_partial_download(const std::filesystem::path& folder, const std::string& name);

// Moves the complete file to the first free one of numbered_download_name(name, 0), (name, 1), …
// in one step that fails where the name exists (no check before), and answers where it went.
Result<std::filesystem::path> publish_download(const PartialDownload& download);

// Moves the complete file to exactly the place the user chose in a save dialog: over a file there
// only when the dialog asked and the user agreed (replace), else never (a file that appeared
// meanwhile stays, and the move fails).
Result<std::filesystem::path> publish_download_as(const PartialDownload& download, const std::filesystem::path& target,
                                                  bool replace);

// Removes the hidden file of a transfer that will not complete; one already gone is fine.
void discard_partial_download(const PartialDownload& download);

// Bytes an unprivileged writer may still use on the folder's disk.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder);

// The download folder: the desktop's own (the XDG user folder, xdg_download_dir, when it is set
// to something else than the home itself), else ~/Загрузки or ~/Downloads where one exists, else
// ~/Загрузки, which is made.
std::filesystem::path choose_download_folder(const char* xdg_download_dir, const std::filesystem::path& home);

}  // namespace obrin::linux_desktop
