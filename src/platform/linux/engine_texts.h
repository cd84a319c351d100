// Where the program keeps what it puts into its web processes (web_process/): the module the
// engine loads into each and the catalog of the engine's texts in Russian. Installed beside the
// program (<prefix>/lib/obrin/web-process, <prefix>/share/obrin/locale); a program run from the
// build tree finds them in the build.
#pragma once

#include <filesystem>
#include <optional>

namespace obrin::linux_desktop {

struct EngineTextsPlace {
  std::filesystem::path module_folder;
  std::filesystem::path catalog_folder;
};

// program: the running executable; build_folder: the build tree the program was made in.
std::optional<EngineTextsPlace> find_engine_texts(const std::filesystem::path& program,
                                                  const std::filesystem::path& build_folder);

// For the running program.
std::optional<EngineTextsPlace> find_engine_texts();

}  // namespace obrin::linux_desktop
