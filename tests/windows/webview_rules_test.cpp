// The web view host's small decisions, against the SDK's own values.
#include <gtest/gtest.h>

#include "platform/windows/webview_rules.h"

namespace obrin::windows {
namespace {

TEST(WebViewRules, PermissionKindsMapOntoTheShellsList) {
  const struct {
    COREWEBVIEW2_PERMISSION_KIND kind;
    PermissionKind expected;
  } cases[] = {
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, PermissionKind::microphone},
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, PermissionKind::camera},
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, PermissionKind::notifications},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, PermissionKind::clipboard_read},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, PermissionKind::geolocation},
      {COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, PermissionKind::other},
      {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, PermissionKind::other},
      {static_cast<COREWEBVIEW2_PERMISSION_KIND>(999), PermissionKind::other},  // a later runtime's
  };
  for (const auto& c : cases) EXPECT_EQ(permission_kind(c.kind), c.expected) << c.kind;
}

TEST(WebViewRules, AnswersBecomeStates) {
  EXPECT_EQ(permission_state(PermissionAnswer::allow), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(permission_state(PermissionAnswer::deny), COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(permission_state(PermissionAnswer::use_default), COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

TEST(WebViewRules, LocalAssetNames) {
  const struct {
    const char* url;
    std::optional<std::string> name;
  } cases[] = {
      {"obrin://localhost/index.html", "index.html"},
      {"obrin://localhost/update.html?x=1#top", "update.html"},
      {"obrin://localhost/", ""},
      {"obrin://elsewhere/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"obrin:index.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_asset_name(c.url), c.name) << c.url;
}

TEST(WebViewRules, AssetHeadersCarryTheTypeAndNoCaching) {
  EXPECT_EQ(asset_headers("text/html; charset=utf-8"), "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store");
}

}  // namespace
}  // namespace obrin::windows
