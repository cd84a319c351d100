// The update manifest: the JSON document the update server publishes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "update/rfc3339.h"
#include "update/semver.h"
#include "url/url.h"

namespace obrin::update {

struct PlatformEntry {
  url::Url url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // With "platforms" present, the top-level url and signature are not used (nor read).
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;
};

// Reads and checks a manifest. Errors in the order: JSON and member types, the version,
// "pub_date", then a missing top-level "url" or "signature" when there are no platforms.
Result<Manifest> read_manifest(std::span<const std::uint8_t> body);

}  // namespace obrin::update
