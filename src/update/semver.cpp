/*
 * Parses, prints and orders semantic versions. Parsing cuts the text into core, pre-release and
 * build parts, then checks the three numbers and the dot-separated identifiers, which stay as text
 * so that they print back as written and can have any length. Comparison relies on that form: it
 * works through the numbers, the pre-release and the build metadata, and stops at the first
 * difference.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace obrin::update {
namespace {

// False for an empty text, which is how parse_number refuses a missing number such as the middle
// one in "1..3".
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// `what` and `text` serve only the messages: the name of the number and the whole version it came
// from.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what, std::string_view text) {
  if (!is_digits(s)) return fail("invalid " + std::string(what) + " version number in \"" + std::string(text) + "\"");
  if (s.size() > 1 && s[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number in \"" + std::string(text) + "\"");
  std::uint64_t value = 0;
  // The digits are already checked, so what can still fail is the range: anything above
  // 18446744073709551615 is refused rather than wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return fail(std::string(what) + " version number is too large in \"" + std::string(text) + "\"");
  return value;
}

// Splits a pre-release or build part into identifiers; numeric pre-release identifiers may
// not have leading zeros, build identifiers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view part, bool pre_release, std::string_view text) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    // Catches a part with nothing in it ("1.0.0-"), a doubled dot and a dot at either end.
    if (id.empty()) return fail("empty " + what + " identifier in \"" + std::string(text) + "\"");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail("invalid character in " + what + " identifier in \"" + std::string(text) + "\"");
    // "0" alone is fine and "01" is refused, while "01a" passes because it is not a number.
    if (pre_release && is_digits(id) && id.size() > 1 && id[0] == '0')
      return fail("invalid leading zero in pre-release identifier in \"" + std::string(text) + "\"");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Identifiers compare numerically when both are numbers, numbers rank below words, words by
// their bytes; a list that is the start of a longer one ranks below it.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool an = is_digits(a[i]);
    const bool bn = is_digits(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (an && bn) {
      // Digit strings without leading zeros compare by length first; build identifiers may
      // carry leading zeros, so strip them before comparing.
      auto strip = [](std::string_view s) {
        // A text of zeros strips to nothing, so "0" and "00" tie on value and are told apart by
        // their texts below.
        const std::size_t first = s.find_first_not_of('0');
        return first == s.npos ? std::string_view() : s.substr(first);
      };
      const std::string_view x = strip(a[i]);
      const std::string_view y = strip(b[i]);
      // With leading zeros gone, the longer number is the larger: "9" ranks below "10" by length 1
      // against 2. Nothing is converted, so long digit strings cannot overflow.
      order = x.size() <=> y.size();
      if (order == 0) order = x <=> y;
      if (order == 0) order = a[i] <=> b[i];  // "01" and "1": keep distinct texts distinct
    } else if (an != bn) {
      order = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i] <=> b[i];
    }
    if (order != 0) return order;
  }
  // Reached when the shared identifiers are equal: "alpha" ranks below "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The plus has to be cut off before the dash is looked for, since build metadata may contain
  // dashes: in "1.0.0+a-b" the dash would otherwise start a pre-release "b". The first dash then
  // splits, so "1.0.0-a-b" has the pre-release "a-b".
  if (const std::size_t plus = core.find('+'); plus != core.npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    // The flag tells "1.0.0+" from "1.0.0": both leave build empty, but only the first must reach
    // parse_identifiers and fail there.
    has_build = true;
  }
  if (const std::size_t dash = core.find('-'); dash != core.npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  Version v;
  std::uint64_t* numbers[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    if ((i < 2) == (dot == core.npos))
      return fail("unexpected number of version parts in \"" + std::string(text) + "\", expected major.minor.patch");
    const std::string_view piece = core.substr(start, dot == core.npos ? core.npos : dot - start);
    auto n = parse_number(piece, names[i], text);
    if (!n) return fail(n.error());
    *numbers[i] = *n;
    // After the third number dot is npos and start wraps to 0, which does no harm because the loop
    // ends there.
    start = dot + 1;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true, text);
    if (!ids) return fail(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false, text);
    if (!ids) return fail(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

Result<Version> parse_version_lenient(std::string_view text) {
  // Strips every leading lowercase "v", so "vv1.2.3" reads as 1.2.3. A text of nothing but "v"s
  // becomes empty and gets parse_version's empty-string error.
  const std::size_t first = text.find_first_not_of('v');
  return parse_version(first == text.npos ? std::string_view() : text.substr(first));
}

std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The lead character goes before the first identifier and dots before the later ones, so
      // {"rc", "1"} gives "-rc.1" and an empty list adds nothing.
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  join('-', v.pre_release);
  join('+', v.build);
  return out;
}

// Gives equal only when the numbers and both lists match, build metadata included: 1.0.0-rc.1 <
// 1.0.0 < 1.0.0+1. Callers that treat "greater" as newer therefore see a difference in build
// metadata alone.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto o = a.major <=> b.major; o != 0) return o;
  if (auto o = a.minor <=> b.minor; o != 0) return o;
  if (auto o = a.patch <=> b.patch; o != 0) return o;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Here both lists are empty or both are filled. The rule that a shorter list ranks lower would
  // put a release below its pre-releases, hence the test before this.
  if (auto o = compare_identifiers(a.pre_release, b.pre_release); o != 0) return o;
  // Build metadata last; no metadata ranks lowest, which the shorter-list rule already gives.
  return compare_identifiers(a.build, b.build);
}

}  // namespace obrin::update
