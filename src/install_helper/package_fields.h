// Which package a verified file is: its control fields, read by dpkg-deb from the root-owned copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::install_helper {

constexpr const char* DPKG_DEB = "/usr/bin/dpkg-deb";

struct PackageFields {
  std::string package;
  std::string version;
};

// The Package and Version fields of "Name: value" lines as `dpkg-deb --field FILE Package
// Version` prints them; a field that is missing stays empty.
PackageFields parse_control_fields(std::string_view text);

// Runs dpkg-deb on the file; fails when it is not a Debian package dpkg-deb can read.
Result<PackageFields> read_package_fields(const std::string& package, const std::vector<std::string>& environment);

}  // namespace obrin::install_helper
