#include "update/target.h"

#include <array>
#include <utility>

#include "platform/installer.h"

namespace obrin::update {
namespace {

constexpr std::array<std::pair<InstallerKind, std::string_view>, 5> KINDS{{
    {InstallerKind::nsis, "nsis"},
    {InstallerKind::msi, "msi"},
    {InstallerKind::deb, "deb"},
    {InstallerKind::rpm, "rpm"},
    {InstallerKind::appimage, "appimage"},
}};

}  // namespace

std::string_view installer_kind_word(InstallerKind kind) {
  for (const auto& [k, word] : KINDS)
    if (k == kind) return word;
  return "unknown";
}

std::optional<InstallerKind> installer_kind_from_marker(std::span<const char> marker) {
  if (marker.size() != INSTALLER_MARKER_BYTES) return std::nullopt;
  // Read byte by byte through volatile: packaging may rewrite the bytes after the build, so
  // the compiler must not answer from what it saw at compile time.
  std::string text;
  for (std::size_t i = 0; i < marker.size(); ++i) text.push_back(static_cast<const volatile char&>(marker[i]));
  const std::string_view view(text);
  if (!view.starts_with(INSTALLER_MARKER_TAG)) return std::nullopt;
  std::string_view word = view.substr(INSTALLER_MARKER_TAG.size());
  word = word.substr(0, word.find('\0'));
  for (const auto& [kind, name] : KINDS)
    if (word == name) return kind;
  return std::nullopt;
}

Target running_target(std::span<const char> marker) {
  return Target{std::string(installer::update_platform_name()), "x86_64", installer_kind_from_marker(marker)};
}

}  // namespace obrin::update
