// Semantic versions (SemVer 2.0.0): parsing, canonical text and the order updates use.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::vector<std::string> build;        // dot-separated identifiers after '+'
};

// Parses the strict form major.minor.patch[-pre][+build]; the error says what is wrong.
Result<Version> parse_version(std::string_view text);

// Removes every leading 'v', then parses (manifests and trusted comments write "v1.2.3").
Result<Version> parse_version_lenient(std::string_view text);

// The canonical text: "1.2.3-rc.1+build.5".
std::string to_string(const Version& version);

// Update order: numbers, then pre-release (none ranks above any), then build metadata
// compared the same way (none ranks lowest). Equal only when every part is equal.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace obrin::update
