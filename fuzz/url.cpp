// The URL parser on any bytes. Input: a URL, or a base URL, a NUL byte and a URL to read
// against it. Every URL that parses must serialize to a text that parses to the same text.
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"

namespace {

using namespace obrin::url;

void check_round_trip(const Url& url) {
  const auto href = url.href();
  const auto again = parse_url(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(url.href(/*exclude_fragment=*/true).size() <= href.size());
  (void)url.pathname();
  const auto origin = origin_of(url);
  (void)serialize_origin(origin);
  FUZZ_CHECK(same_origin(origin, origin) == !origin.opaque);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto nul = text.find('\0');
  if (nul == std::string_view::npos) {
    if (const auto url = parse_url(text)) check_round_trip(*url);
  } else if (const auto base = parse_url(text.substr(0, nul))) {
    check_round_trip(*base);
    if (const auto url = parse_url(text.substr(nul + 1), &*base)) check_round_trip(*url);
  }
  // The host parser's domain step on its own: what it gives is already in ASCII form.
  if (const auto ascii = domain_to_ascii(text)) {
    const auto again = domain_to_ascii(*ascii);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *ascii);
  }
  return 0;
}
