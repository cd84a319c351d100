// What the chat's content may raise over the window: the print dialog, the password dialog, and
// a move of the whole page. A frame of another origin inside the chat (a preview, a player, an
// attachment) gets none of them.
#pragma once

#include <chrono>
#include <string>

#include "platform/page_request.h"
#include "url/url.h"

namespace obrin::shell {

// How fresh the top document's ask to print must be when the print request reaches the host.
inline constexpr std::chrono::seconds PRINT_ASK_HOLDS{2};

// Printing only for the chat's own top document, which asked during a user's action.
bool print_allowed(const PrintRequest& request, const url::Origin& chat_origin);

// A password dialog only for the chat's own server while the window shows the chat (or the
// connection page, which is loading it); for a proxy, too, since the proxy is the user's own
// network's. The password is never kept.
bool authentication_answered(const AuthenticationRequest& request, const url::Origin& chat_origin,
                             const std::string& connection_page);

// A top-level navigation of the chat's page was started by a frame of another origin than the
// chat's: the engine says another origin's document started it, or the user's action that started
// it went to such a frame, not to the top document. The frame moves the whole page, which only
// the chat itself may do.
bool started_in_a_foreign_frame(const PageRequest& request, const url::Origin& chat_origin);

}  // namespace obrin::shell
