// Domain to ASCII: an ASCII domain is lower-cased; any other goes through UTS #46 in ICU,
// nontransitional, with bidi and joiner checks and without the STD3 rules, where hyphen,
// empty-label and length errors do not reject a domain. Then no forbidden code point may remain.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "url/internal.h"
#include "url/url.h"

namespace obrin::url {

namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the whole program; ICU allows concurrent use of a const UIDNA.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

constexpr std::uint32_t TOLERATED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_forbidden_domain_code_point(unsigned char c) {
  return detail::is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// An ASCII domain is only lower-cased: its labels, "xn--" ones included, are taken as they stand.
bool is_ascii(std::string_view domain) {
  return std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
}

// One call of ICU; fails when ICU rejects the text outright or reports an intolerable error.
Result<std::string> icu_call(const UIDNA* idna, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return fail("domain too long");
  }
  std::string out(text.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, text.data(), static_cast<std::int32_t>(text.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~TOLERATED_ERRORS) != 0) return fail("invalid domain");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return fail("invalid domain");
}

// Whether any code point is right-to-left or an Arabic digit, which makes the whole domain
// subject to the bidi rule.
bool has_rtl(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) continue;
    const auto direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER)
      return true;
  }
  return false;
}

// ICU's time grows with the square of the number of labels that change, so a very long domain
// goes to ICU in pieces of whole labels, cut at a '.' (mapping and normalization never reach
// across one). A right-to-left label in one piece puts every label under the bidi rule; a
// Hebrew label added to each piece, and taken off its answer, keeps that so.
constexpr std::size_t PIECE_SIZE = 4096;
constexpr std::string_view RTL_LABEL = ".\xD7\x90";  // ".", U+05D0
constexpr std::string_view RTL_LABEL_ASCII = ".xn--4db";

Result<std::string> icu_to_ascii(std::string_view input) {
  const std::string domain = detail::to_valid_utf8(input);
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail("IDNA converter unavailable");
  if (domain.size() <= PIECE_SIZE) return icu_call(idna, domain);

  const bool bidi = has_rtl(domain);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start + PIECE_SIZE < domain.size() ? domain.find('.', start + PIECE_SIZE) : std::string::npos;
    if (end == std::string::npos) end = domain.size();
    std::string piece = domain.substr(start, end - start);
    if (bidi) piece += RTL_LABEL;
    auto ascii = icu_call(idna, piece);
    if (!ascii) return ascii;
    if (bidi) {
      if (!ascii->ends_with(RTL_LABEL_ASCII)) return fail("invalid domain");
      ascii->resize(ascii->size() - RTL_LABEL_ASCII.size());
    }
    out += *ascii;
    if (end == domain.size()) return out;
    out.push_back('.');
    start = end + 1;
  }
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result.reserve(domain.size());
    for (unsigned char c : domain) result.push_back(static_cast<char>(detail::ascii_lower(c)));
  } else {
    auto converted = icu_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return fail("empty host");
  for (unsigned char c : result) {
    if (is_forbidden_domain_code_point(c)) return fail("invalid character in host");
  }
  return result;
}

}  // namespace obrin::url
