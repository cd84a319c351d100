// The host parser: IPv6 addresses in brackets, opaque hosts of non-special URLs, and domains,
// which become IPv4 addresses when they end in a number.
#include <algorithm>
#include <vector>

#include "url/internal.h"
#include "url/url.h"

namespace obrin::url::detail {

// '%' is not in the list, so an opaque host may carry percent escapes.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

namespace {

// Empty parts are kept and there is always at least one, so callers may use back() unchecked:
// "1.2." gives "1", "2" and "", and empty input gives one empty part. The parts are views into the
// input.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values saturate just above 2^32, which is enough to tell every
// too-large number from a valid one without overflowing on long inputs.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix: "0x7f" is 127, "017" is 15, and "08" fails because 8 is no octal
  // digit. A lone "0" is too short for a prefix and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here, and it counts as zero; truly empty input has failed above.
  if (input.empty()) return 0;
  constexpr std::uint64_t CAP = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (unsigned char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
    } else if ((radix == 10 && is_ascii_digit(c)) || (radix == 8 && c >= '0' && c <= '7')) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, CAP);
  }
  return value;
}

// The host is neither decoded nor checked for being an address. Forbidden characters are refused
// in the raw input, before the encoding.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return fail("invalid character in host");
  }
  return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

// Decides whether a domain must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit parts count even when the number parser refuses them: "09" is bad octal, yet the
  // host must then fail as an address instead of passing as a name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return is_ascii_digit(c); })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Takes one to four parts, the last of which fills all the bytes the others leave. "127.1" becomes
// 127 shifted left by 24 bits plus 1, which is 127.0.0.1.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address has too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  // Four parts leave the last one 8 bits, a limit of 256; a single part may use all 32. A
  // saturated value is above even that largest limit and so fails.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 address out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

// Fills the pieces from left to right, with piece_index as the next one to write. "::" takes one
// zero piece at once and records in compress where the pieces after it begin; the end of the
// function moves those to the back.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  // Gives -1 past the end, so looking ahead needs no bounds check and a zero byte in the input is
  // not mistaken for the end.
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  const auto invalid = [] { return fail("invalid IPv6 address"); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return invalid();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return invalid();
    if (at(pointer) == ':') {
      // A second "::" would leave the length of each gap undecided.
      if (compress) return invalid();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is then neither a colon nor the end and fails below.
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<unsigned char>(at(pointer)))) {
      const auto c = static_cast<unsigned char>(at(pointer));
      value = value * 16 + (is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return invalid();
      // The digits were read as hexadecimal, so step back and read them again as decimal.
      pointer -= length;
      if (piece_index > 6) return invalid();
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid();
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(pointer)))) return invalid();
        while (at(pointer) != -1 && is_ascii_digit(static_cast<unsigned char>(at(pointer)))) {
          const unsigned number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return invalid();
          ++pointer;
        }
        // Two decimal numbers share a piece: 192 and 168 give 192 * 256 + 168, which is 0xc0a8.
        // The index therefore moves on after the second and fourth.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid();
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by something, so "1:" fails while "1::" goes on to the
      // compression branch.
      if (at(pointer) == -1) return invalid();
    } else if (at(pointer) != -1) {
      return invalid();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // The number of pieces after "::". They are swapped to the end from the last one back, leaving
    // zeros in the gap: for "::1", compress is 1 and piece_index is 2, so one swap moves piece 1
    // to piece 7.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<int> compress;
  // Starting at 1 with a strict comparison keeps a lone zero as "0" and lets the first of two
  // equal runs win.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past the first piece, the piece before has already written one colon, so one more
      // completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written: 0x00a0 gives "a0" and 0
      // gives "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(HEX[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// Brackets are tested first, so opaque hosts may be IPv6 addresses too. Addresses are parsed and
// written out again, which gives equal ones the same text.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = to_valid_utf8(percent_decode(input));
  auto ascii_domain = obrin::url::domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain;
  // Tested after decoding and conversion, so "%31.1" is seen as "1.1" and becomes 1.0.0.1. A host
  // that ends in a number but is no valid address fails; it never falls back to being a domain.
  if (ends_in_a_number(*ascii_domain)) {
    auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return fail(ipv4.error());
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

}  // namespace obrin::url::detail
