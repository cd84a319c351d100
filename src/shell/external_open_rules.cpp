/*
 * Limits how often a page's requests reach an outside program and rewrites the addresses handed
 * over. The gate remembers the last input spent and the times of recent passes; admit checks the
 * minute, spends the action and records the pass in one go, while claim_action and count_in split
 * that in two. Pass times are expected in rising order, as old ones are dropped only from the
 * front. The rewriting of addresses uses none of this state.
 */
#include "shell/external_open_rules.h"

#include <array>
#include <string_view>

namespace obrin::shell {
namespace {

constexpr std::chrono::minutes CAP_PERIOD{1};

// The fields of a mailto address that only fill in a message the user still sends.
constexpr std::array<std::string_view, 5> MAIL_FIELDS = {"to", "cc", "bcc", "subject", "body"};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field name as a mail program reads it: percent-decoded, in any case ("%61ttach", "ATTACH").
std::string field_name(std::string_view encoded) {
  std::string name;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // A percent sign without two hex digits after it stays as it is. For "%61" the digits 6 and 1
    // give 6 * 16 + 1 = 97, the letter a.
    if (c == '%' && i + 2 < encoded.size()) {
      const int high = hex_value(encoded[i + 1]), low = hex_value(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name += c;
  }
  return name;
}

bool is_mail_field(std::string_view encoded_name) {
  const std::string name = field_name(encoded_name);
  for (auto field : MAIL_FIELDS)
    if (name == field) return true;
  return false;
}

// Only the names are decoded, for the comparison; kept pairs are copied as they were written, in
// their order. The query "subject=Hi&attach=x&body=Yo" becomes "subject=Hi&body=Yo", and when no
// pair is kept the question mark goes too. A fragment is not carried over.
std::string mailto_for_handler(const url::Url& address) {
  std::string rebuilt = "mailto:" + address.pathname();
  if (!address.query) return rebuilt;
  std::string kept;
  std::string_view rest = *address.query;
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (pair.empty() || !is_mail_field(pair.substr(0, pair.find('=')))) continue;
    kept += kept.empty() ? "" : "&";
    kept += pair;
  }
  if (!kept.empty()) rebuilt += "?" + kept;
  return rebuilt;
}

// Serial 0 is refused because claim_action could not mark such an input as spent. An announcement
// exactly as old as the limit still holds, one later than the request does not, and the addresses
// may differ in their fragment.
bool intent_covers(const OpenIntent& intent, const PageRequest& request, std::chrono::seconds holds) {
  if (intent.input_serial == 0 || request.at - intent.at > holds || request.at < intent.at) return false;
  auto wanted = url::parse_url(request.address);
  auto announced = url::parse_url(intent.address);
  return wanted && announced && wanted->href(/*exclude_fragment=*/true) == announced->href(true);
}

}  // namespace

// Drops the passes that are a full minute old before counting, so the limit applies to a sliding
// minute.
bool ExternalOpenGate::minute_full(SteadyTime now) {
  while (!passed_.empty() && now - passed_.front() >= CAP_PERIOD) passed_.pop_front();
  return passed_.size() >= limits_.per_minute;
}

bool ExternalOpenGate::admit(const PageRequest& request) {
  // A request the minute refuses keeps its action: the user may click again later.
  if (minute_full(request.at) || !claim_action(request)) return false;
  passed_.push_back(request.at);
  return true;
}

bool ExternalOpenGate::count_in(SteadyTime now) {
  if (minute_full(now)) return false;
  passed_.push_back(now);
  return true;
}

bool ExternalOpenGate::claim_action(const PageRequest& request) {
  std::uint64_t input = 0;
  if (request.user_gesture)
    input = request.latest_input.serial;
  else if (request.open_intent && intent_covers(*request.open_intent, request, limits_.intent_holds))
    input = request.open_intent->input_serial;
  else
    return false;

  // Serials are taken to grow with each input, so one number is enough to remember: once 7 is
  // spent, 7 and 5 are refused and 8 passes. Serial 0 gets here only with a user gesture and
  // leaves the mark alone.
  if (input != 0) {
    if (input <= last_input_used_) return false;  // this action (or an earlier one) has opened already
    last_input_used_ = input;
  }
  return true;
}

std::optional<std::string> address_for_handler(const url::Url& address) {
  if (address.scheme == "http" || address.scheme == "https") return address.href();
  if (address.scheme == "mailto") return mailto_for_handler(address);
  return std::nullopt;
}

}  // namespace obrin::shell
