// An update on offer, as the update manifest describes it, and what installing it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "update/rfc3339.h"
#include "update/target.h"
#include "url/url.h"

namespace obrin::update {

// What the installation step needs besides the installer, all of it from the build and the start
// of this process; it reaches the installation only inside the release.
struct InstallSettings {
  std::string pubkey;                       // base64 of the minisign public-key file
  std::string install_mode = "passive";     // Windows installers
  std::vector<std::string> installer_args;  // extra installer arguments (none in this build)
  std::vector<std::string> process_args;    // the running process's command-line arguments
  std::string product_name;
  bool restart_after_install = true;  // always on in this program
  // Linux: runs the package's root install helper with administrator rights, both by absolute
  // path (the build's settings, cmake/settings.cmake; none set: the installation is refused).
  std::filesystem::path privilege_command;
  std::filesystem::path install_helper;
  // Started again, as the user, once the package is installed: the running executable.
  std::filesystem::path restart_program;
};

struct UpdateRelease {
  std::string version;  // canonical semantic version, leading "v"s removed
  std::optional<std::string> notes;
  std::optional<DateTime> date;
  url::Url download_url;
  std::string signature;  // base64 of the minisign signature file
  std::string current_version;
  InstallSettings install;
};

// Everything a check needs besides the manifest address and the running version.
struct UpdateContext {
  Target target;            // picks the platform entry and fills the address placeholders
  InstallSettings install;  // copied into the release
  http::Options http;       // time limits and, in tests, the trusted authorities
};

}  // namespace obrin::update
