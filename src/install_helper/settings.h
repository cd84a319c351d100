// What one build of the install helper trusts. The values are compiled in by
// obrin_install_helper() (src/install_helper/CMakeLists.txt): nothing of them comes from the
// environment, the command line or a file that a user could write.
#pragma once

#include <span>
#include <string_view>

namespace obrin::install_helper {

struct HelperSettings {
  std::string_view pubkey;    // base64 of the minisign public-key file every package must be signed with
  std::string_view apt_get;   // absolute path of the package manager
  std::string_view work_dir;  // absolute path of the root-owned folder the package is copied into
  // Names of environment variables handed on to the package manager: none in the shipped
  // helper; the test builds hand on their stand-in's controls.
  std::span<const std::string_view> passed_environment;
};

extern const HelperSettings BUILT_IN_SETTINGS;

}  // namespace obrin::install_helper
