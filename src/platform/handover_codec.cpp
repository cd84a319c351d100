/*
 * Flattens a hand-over into one byte string and splits it again; the message doesn't say whether
 * it has a token, so both sides must pass the same HandoverToken.
 */
#include "platform/handover_codec.h"

#include <vector>

namespace obrin {

std::string encode_handover(const Handover& handover, HandoverToken token) {
  std::string message;
  if (token == HandoverToken::first_field) {
    message = handover.activation_token;
    // Written even after an empty token, so the working directory stays the second field.
    message += '\0';
  }
  message += handover.working_directory;
  for (const auto& argument : handover.arguments) {
    message += '\0';
    message += argument;
  }
  return message;
}

Handover decode_handover(std::string_view message, HandoverToken token) {
  std::vector<std::string> fields;
  // Adds at least one field, even for an empty message, so the token can be read below without a
  // check; "a\0" gives "a" and "".
  for (std::size_t start = 0;;) {
    const std::size_t zero = message.find('\0', start);
    fields.emplace_back(message.substr(start, zero == message.npos ? message.npos : zero - start));
    if (zero == message.npos) break;
    start = zero + 1;
  }
  Handover handover;
  auto field = fields.begin();
  if (token == HandoverToken::first_field) handover.activation_token = *field++;
  if (field != fields.end()) handover.working_directory = *field++;
  handover.arguments.assign(field, fields.end());
  return handover;
}

}  // namespace obrin
