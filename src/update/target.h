// What the running build is: its operating system, processor and installer kind. Update
// manifests name installers by these words ("linux-x86_64-deb", "windows-x86_64").
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace obrin::update {

// The installer kind sits in the executable as a fixed 27-byte marker: this tag followed by
// the kind word, padded with zero bytes. Packaging writes it (see cmake/build_settings.cpp.in).
inline constexpr std::size_t INSTALLER_MARKER_BYTES = 27;
inline constexpr std::string_view INSTALLER_MARKER_TAG = "OBRIN_PACKAGE=";

enum class InstallerKind { nsis, msi, deb, rpm, appimage };

struct Target {
  std::string os;                     // "windows" or "linux"
  std::string arch;                   // "x86_64"
  std::optional<InstallerKind> kind;  // none when the marker names no known kind
};

std::string_view installer_kind_word(InstallerKind kind);

// Reads the kind from the marker bytes; an unknown word, a missing tag or a wrong size
// gives none.
std::optional<InstallerKind> installer_kind_from_marker(std::span<const char> marker);

// The running build: the os word of the target it was compiled for, "x86_64", and the kind
// from the executable's marker.
Target running_target(std::span<const char> marker);

}  // namespace obrin::update
