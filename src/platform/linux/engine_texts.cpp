#include "platform/linux/engine_texts.h"

#include <system_error>

namespace obrin::linux_desktop {
namespace {

constexpr const char* MODULE_NAME = "libobrin-web-process.so";
constexpr const char* CATALOG = "ru/LC_MESSAGES/WebKitGTK-4.1.mo";

bool complete(const EngineTextsPlace& place) {
  std::error_code error;
  return std::filesystem::is_regular_file(place.module_folder / MODULE_NAME, error) &&
         std::filesystem::is_regular_file(place.catalog_folder / CATALOG, error);
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  auto rest = path.lexically_relative(folder);
  return !rest.empty() && *rest.begin() != "..";
}

}  // namespace

std::optional<EngineTextsPlace> find_engine_texts(const std::filesystem::path& program,
                                                  const std::filesystem::path& build_folder) {
  const auto prefix = program.parent_path().parent_path();
  const EngineTextsPlace installed{prefix / "lib/obrin/web-process", prefix / "share/obrin/locale"};
  if (complete(installed)) return installed;
  // Only a program of the build tree takes the build's: an installed one missing its own files
  // must not borrow them from a build that happens to be on the machine.
  if (!inside(program, build_folder)) return std::nullopt;
  const EngineTextsPlace built{build_folder / "engine-texts/web-process", build_folder / "engine-texts/locale"};
  if (complete(built)) return built;
  return std::nullopt;
}

std::optional<EngineTextsPlace> find_engine_texts() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return find_engine_texts(program, OBRIN_BUILD_FOLDER);
}

}  // namespace obrin::linux_desktop
