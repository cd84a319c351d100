// The two requests to the update server: the manifest and the installer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/http.h"
#include "update/release.h"
#include "url/url.h"

namespace obrin::update {

// The largest manifest and installer taken; a larger answer ends the request with an error.
inline constexpr std::size_t MANIFEST_LIMIT_BYTES = std::size_t{1} << 20;     // 1 MiB
inline constexpr std::size_t INSTALLER_LIMIT_BYTES = std::size_t{512} << 20;  // 512 MiB

// The User-Agent of both requests: "OBRIN-updater/<version>".
std::string updater_user_agent();

// The manifest address with its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also percent-encoded) filled in, parsed again.
Result<url::Url> manifest_request_url(const url::Url& manifest_url, std::string_view current_version,
                                      const Target& target);

// Reads the manifest and answers with the release on offer, or none when the offer is not
// newer than current_version. Blocks the calling thread for the network.
Result<std::optional<UpdateRelease>> fetch_update_release(const url::Url& manifest_url,
                                                          std::string_view current_version,
                                                          const UpdateContext& context);

// The complete installer, held in memory once.
Result<http::Bytes> download_installer(const UpdateRelease& release, const http::Options& options = {});

}  // namespace obrin::update
