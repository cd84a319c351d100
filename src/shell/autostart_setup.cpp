#include "shell/autostart_setup.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace obrin::shell {

void initialize_autostart_once(const AppHandle& app, AutostartEntry& entry) {
  const auto config = app.config_dir();
  if (!config) return;
  const auto marker = *config / AUTOSTART_MARKER_FILE_NAME;

  // Anything at the marker's path counts, a folder or a dangling link too. When even that
  // cannot be told (a folder we may not look into), the step is skipped rather than switching
  // autostart on again over a choice the user may have made.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(marker, error);
  if (status.type() != std::filesystem::file_type::not_found) return;

  if (!entry.enable()) return;  // no marker: the next start tries again

  std::filesystem::create_directories(*config, error);
  std::ofstream{marker, std::ios::binary};  // failures ignored, as above
}

}  // namespace obrin::shell
