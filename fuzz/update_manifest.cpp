// The update manifest reader on any bytes, as the update server's response body.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.h"
#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = obrin::update::read_manifest(std::span<const std::uint8_t>(data, size));
  if (!manifest) {
    FUZZ_CHECK(!manifest.error().empty());
    return 0;
  }
  // A manifest that was read has somewhere to download from.
  FUZZ_CHECK(manifest->platforms.has_value() || (manifest->url && manifest->signature));
  if (manifest->url) (void)manifest->url->href();
  if (manifest->platforms)
    for (const auto& [name, entry] : *manifest->platforms) (void)entry.url.href();
  return 0;
}
