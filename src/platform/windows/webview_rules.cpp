#include "platform/windows/webview_rules.h"

namespace obrin::windows {

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::clipboard_read;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::geolocation;
    // Sensors, MIDI, local fonts, automatic downloads, file access, autoplay, window management,
    // and kinds of later runtimes.
    default:
      return PermissionKind::other;
  }
}

COREWEBVIEW2_PERMISSION_STATE permission_state(PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::allow:
      return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    case PermissionAnswer::deny:
      return COREWEBVIEW2_PERMISSION_STATE_DENY;
    case PermissionAnswer::use_default:
      break;
  }
  return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

std::string top_frame_only(const std::string& script) {
  // A block, not a function: the script's own declarations keep their scope rules, and its
  // assignments to window reach the page as they would unwrapped. The line breaks keep a last
  // line comment of the script from swallowing the closing brace.
  return "if (window === window.top) {\n" + script + "\n}\n";
}

std::optional<std::string> local_asset_name(std::string_view url) {
  const std::string prefix = std::string(LOCAL_PAGE_SCHEME) + "://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

std::string asset_headers(std::string_view mime_type) {
  // The pages never change while the program runs; a stale copy from an older version must not
  // be taken from the web view's cache after an update.
  return "Content-Type: " + std::string(mime_type) + "\r\nCache-Control: no-store";
}

}  // namespace obrin::windows
