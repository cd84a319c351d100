// The minisign check that decides whether an installer may be trusted.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace obrin::update {

// Checks that `installer` was signed by the key in `pubkey` (base64 of a minisign public-key
// file) with `signature` (base64 of a minisign signature file), and that a "version:" field
// in the trusted comment, when there is one, names `version`. The bytes are only read.
Result<void> verify_installer_signature(std::span<const std::uint8_t> installer, std::string_view signature,
                                        std::string_view pubkey, std::string_view version);

}  // namespace obrin::update
