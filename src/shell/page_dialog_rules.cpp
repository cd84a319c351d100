#include "shell/page_dialog_rules.h"

namespace obrin::shell {
namespace {

bool has_origin(const std::string& address, const url::Origin& origin) {
  auto parsed = url::parse_url(address);
  return parsed && url::same_origin(url::origin_of(*parsed), origin);
}

}  // namespace

bool print_allowed(const PrintRequest& request, const url::Origin& chat_origin) {
  if (!request.top_document_asked_at || !has_origin(request.top_document, chat_origin)) return false;
  const auto age = request.at - *request.top_document_asked_at;
  return age >= std::chrono::seconds(0) && age <= PRINT_ASK_HOLDS;
}

bool authentication_answered(const AuthenticationRequest& request, const url::Origin& chat_origin,
                             const std::string& connection_page) {
  const bool showing_chat = has_origin(request.top_document, chat_origin) || request.top_document == connection_page;
  if (!showing_chat) return false;
  if (request.for_proxy) return true;
  // A frame's or a resource's request, where the engine tells: never the chat's own page asking.
  if (request.for_top_document == false) return false;
  auto challenge = url::parse_url(request.challenge_origin);
  return challenge && url::same_origin(url::origin_of(*challenge), chat_origin);
}

bool started_in_a_foreign_frame(const PageRequest& request, const url::Origin& chat_origin) {
  // While the chat is shown, a document of another origin in the window is one of its frames.
  if (request.started_by_another_origin.value_or(false) && has_origin(request.top_document, chat_origin) &&
      has_origin(request.address, chat_origin))
    return true;
  const UserInput& input = request.latest_input;
  if (!request.user_gesture || input.serial == 0 || input.in_top_document) return false;
  // An input that no document reported, or one whose origin does not parse, counts as a frame's.
  return !has_origin(input.document_origin, chat_origin);
}

}  // namespace obrin::shell
