/*
 * Tells by the user's gesture, the address, the top document and the asking frame whether a
 * request concerns a file of the chat.
 */
#include "shell/chat_file_links.h"

#include "shell/page_dialog_rules.h"

namespace obrin::shell {
namespace {

// An address that does not parse matches no origin.
bool has_origin(const std::string& address, const url::Origin& origin) {
  auto parsed = url::parse_url(address);
  return parsed && url::same_origin(url::origin_of(*parsed), origin);
}

}  // namespace

bool fetched_as_chat_file(const PageRequest& request, const url::Origin& chat_origin) {
  return request.user_gesture && has_origin(request.address, chat_origin) &&
         has_origin(request.top_document, chat_origin) && !started_in_a_foreign_frame(request, chat_origin);
}

}  // namespace obrin::shell
