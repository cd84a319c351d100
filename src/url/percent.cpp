// Percent-encoding and -decoding, and the byte classes the URL parser reads input with.
#include "url/internal.h"
#include "url/url.h"

namespace obrin::url::detail {

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alphanumeric(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// Only A to Z change, so bytes from 0x80 up pass through and UTF-8 text stays well formed.
unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Past the first two steps this is a ladder: each step adds bytes to those already accepted, and a
// set returns false where its own bytes end. Moving a test up or down changes which sets encode
// that byte.
bool in_encode_set(unsigned char c, EncodeSet set) {
  // C0 controls and everything above U+007E are in every set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      // The backquote is encoded here but not in a query, so this set is answered on its own and
      // does not join the ladder below.
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
    case EncodeSet::special_query:
    case EncodeSet::path:
    case EncodeSet::userinfo:
    case EncodeSet::component:
      break;
  }
  // The query set and the sets built on it.
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == EncodeSet::query) return false;
  // The quote is added for this set alone; the path set and the wider ones go past this line and
  // leave it as it is.
  if (set == EncodeSet::special_query) return c == '\'';
  if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::path) return false;
  if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
  if (set == EncodeSet::userinfo) return false;
  // The range '$' to '&' includes '%', so this is the one set that encodes an existing escape
  // again: "%41" becomes "%2541".
  return (c >= '$' && c <= '&') || c == '+' || c == ',';  // component
}

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(HEX[c >> 4]);
  out.push_back(HEX[c & 0xF]);
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_percent_encoded(out, c, set);
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence and the range its second byte must fall in.
    std::size_t needed = 0;
    // The usual range of a continuation byte. Four leads narrow it: 0xE0 and 0xF0 to refuse
    // overlong forms, 0xED to refuse surrogates, 0xF4 to refuse values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Reached by a stray continuation byte, by 0xC0 and 0xC1, and by 0xF5 and up. Each such byte
      // gives its own U+FFFD.
      out += REPLACEMENT;
      ++i;
      continue;
    }
    // A broken sequence becomes one U+FFFD and decoding resumes at the byte that broke it.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
      if (j >= bytes.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = k == 0 ? low : 0x80;
      const unsigned char hi = k == 0 ? high : 0xBF;
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      // The count in needed leaves out the lead byte, hence the + 1.
      out.append(bytes.substr(i, needed + 1));
    } else {
      out += REPLACEMENT;
    }
    // After a failure j is at the offending byte, which is read again as a lead: E2 82 41 gives
    // one U+FFFD and then "A". Since j is at least i + 1, the loop moves on every time.
    i = j;
  }
  return out;
}

}  // namespace obrin::url::detail

namespace obrin::url {
namespace {

// The caller must have checked that c is a hex digit; any other byte gives a meaningless number.
int hex_value(unsigned char c) {
  if (detail::is_ascii_digit(c)) return c - '0';
  return detail::ascii_lower(c) - 'a' + 10;
}

}  // namespace

// A '%' without two hex digits after it is kept as it stands, so "%4" and "%zz" come out
// unchanged. The result may hold any bytes, including NUL and ill-formed UTF-8.
std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '%' && i + 2 < bytes.size() && detail::is_ascii_hex_digit(bytes[i + 1]) &&
        detail::is_ascii_hex_digit(bytes[i + 2])) {
      out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace obrin::url
