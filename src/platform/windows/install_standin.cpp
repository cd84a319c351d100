// Stand-in for the Windows form of installing an update (platform/installer.h), which is built
// separately: until it is in, obrin.exe links and an update installation fails with this text.
// Remove this file when the Windows installation lands.
#include "platform/installer.h"

namespace obrin::installer {
namespace {

constexpr const char* NOT_YET = "this build of OBRIN cannot install updates yet";

}  // namespace

Result<std::filesystem::path> make_private_temp_folder(const std::string&) { return fail(NOT_YET); }

Result<void> write_new_file(const std::filesystem::path&, std::span<const std::uint8_t>) { return fail(NOT_YET); }

Result<void> start_package_install(const std::string&, const std::filesystem::path&, const std::filesystem::path&,
                                   const std::vector<std::string>&) {
  return fail(NOT_YET);
}

}  // namespace obrin::installer
