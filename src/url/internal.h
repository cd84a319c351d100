// Pieces of the URL parser shared between its source files; not for use outside them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace obrin::url::detail {

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

bool in_encode_set(unsigned char byte, EncodeSet set);
// Appends byte to out, percent-encoded when it is in set. The parser works on UTF-8 bytes;
// every set holds all non-ASCII bytes, so this equals encoding a code point's UTF-8 form.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);
// Valid UTF-8 of bytes: every ill-formed sequence becomes U+FFFD, as when bytes become text.
std::string to_valid_utf8(std::string_view bytes);

bool is_ascii_alpha(unsigned char c);
bool is_ascii_digit(unsigned char c);
bool is_ascii_hex_digit(unsigned char c);
bool is_ascii_alphanumeric(unsigned char c);

// The code points a host may not hold; a domain may hold none of these, nor C0 controls, "%"
// or DEL.
bool is_forbidden_host_code_point(unsigned char c);
unsigned char ascii_lower(unsigned char c);

// The host parser: the serialized host (domain, "a.b.c.d", "[v6]", opaque host or "").
Result<std::string> parse_host(std::string_view input, bool is_opaque);

Result<std::uint32_t> parse_ipv4(std::string_view input);
bool ends_in_a_number(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

// Default port of a special scheme; none for "file" and for non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace obrin::url::detail
