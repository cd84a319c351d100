// A link of the chat's own server that the chat opens "in a new tab" (as a chat shows a file sent
// in it) is the user's file more often than a page: the program fetches it and saves what the
// server answers with a file, as a browser's new tab would; a page still goes to the browser.
#pragma once

#include "platform/page_request.h"
#include "url/url.h"

namespace obrin::shell {

// Whether a new-window request is looked at as such a link: the user clicked in the chat's own
// page (not in a frame of another site), and the address is of the chat's server.
bool fetched_as_chat_file(const PageRequest& request, const url::Origin& chat_origin);

}  // namespace obrin::shell
