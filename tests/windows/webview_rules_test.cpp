// The web view host's small decisions, against the SDK's own values.
#include "platform/windows/webview_rules.h"

#include <gtest/gtest.h>

#include "platform/windows/fatal_box.h"
#include "platform/windows/webview2_loader.h"

namespace obrin::windows {
namespace {

TEST(WebViewRules, TheRuntimeMustBeAsNewAsTheProgramNeeds) {
  const struct {
    const char* version;
    bool enough;
  } cases[] = {
      {"110.0.1587.40", true},  {"110.0.1587.41", true},
      {"131.0.2903.40", true},  {"131.0.2903.40 beta", true},
      {"111.0.0.0", true},      {"110.0.1587.39", false},
      {"109.0.1518.78", false}, {"86.0.622.38", false},
      {"110.0.1587", false},    {"", false},
      {"новая", false},         {"110..1587.40", false},
  };
  // The minimum is spelled out in the cases and again in the message below, so raising it means
  // changing both.
  for (const auto& c : cases) EXPECT_EQ(runtime_is_new_enough(c.version), c.enough) << c.version;
  EXPECT_EQ(old_runtime_text("100.0.1185.36"),
            "установлена среда выполнения Microsoft Edge WebView2 Runtime версии 100.0.1185.36, а OBRIN нужна версия "
            "110.0.1587.40 или новее. Обновите Microsoft Edge WebView2 Runtime и запустите OBRIN снова.");
}

// Five kinds have a counterpart of their own; the rest must fall to other, even a number the SDK's
// enum does not name, such as 999.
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

// The default state leaves the decision to the runtime, so it must not be merged with a denial.
TEST(WebViewRules, AnswersBecomeStates) {
  EXPECT_EQ(permission_state(PermissionAnswer::allow), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(permission_state(PermissionAnswer::deny), COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(permission_state(PermissionAnswer::use_default), COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

// Scheme and host must both match, and the query and fragment are cut off: update.html?x=1#top
// gives update.html. A bare root is still our address, with an empty name, while nullopt means the
// address is not ours.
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
  // An optional holding "" does not equal nullopt, so this comparison keeps those two answers
  // apart.
  for (const auto& c : cases) EXPECT_EQ(local_asset_name(c.url), c.name) << c.url;
}

// The match is exact: CRLF stands between the two headers, with none after the last.
TEST(WebViewRules, AssetHeadersCarryTheTypeAndNoCaching) {
  EXPECT_EQ(asset_headers("text/html; charset=utf-8"),
            "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store");
}

}  // namespace
}  // namespace obrin::windows
