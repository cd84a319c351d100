// URLs as web browsers read them: the URL Standard's basic parser and serializer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::url {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized host: domain, IPv4, "[IPv6]", opaque host or ""
  std::optional<std::uint16_t> port;  // none for the scheme's default port
  bool has_opaque_path = false;
  std::vector<std::string> path;  // segments; an opaque path is the single element
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The URL serializer; the href of the URL.
  std::string href(bool exclude_fragment = false) const;
  // The path serializer ("/a/b", or the opaque path itself).
  std::string pathname() const;
};

struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
};

// Parses input, against base when given. The error text names why the input is not a URL.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

Origin origin_of(const Url& url);
// The ASCII serialization of an origin: "scheme://host[:port]", or "null" when opaque.
std::string serialize_origin(const Origin& origin);
// Same origin as tuples; an opaque origin never matches anything.
bool same_origin(const Origin& a, const Origin& b);

// Domain to ASCII (UTS #46 with the URL Standard's settings). Fails for a domain the
// standard rejects.
Result<std::string> domain_to_ascii(std::string_view domain);

// Each "%" and two hex digits as its byte; a "%" that starts no such pair stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace obrin::url
