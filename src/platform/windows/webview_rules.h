// The web view host's small decisions, kept apart from the window so that tests can hold them
// against the web view's own values: permission kinds, page scripts, page asset addresses.
#pragma once

#include <WebView2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace obrin::windows {

// The web view's permission kinds as the shell reports them.
PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind);
COREWEBVIEW2_PERMISSION_STATE permission_state(PermissionAnswer answer);

// The web view runs document-creation scripts in every frame; this one runs only in the
// top-level document.
std::string top_frame_only(const std::string& script);

// The asset name of a local page address ("obrin://localhost/update.html" -> "update.html"), or
// none for any other address (another host, another scheme). Query and fragment are dropped.
std::optional<std::string> local_asset_name(std::string_view url);

// The response headers of a served asset.
std::string asset_headers(std::string_view mime_type);

}  // namespace obrin::windows
