// Semantic versions, RFC 3339 dates and the installer-kind marker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "startup/build_settings.h"
#include "tools.h"
#include "update/rfc3339.h"
#include "update/semver.h"
#include "update/target.h"

namespace obrin::update {
namespace {

// Takes the strict form, so a leading "v" fails here. A bad text is reported without stopping the
// test, since ASSERT cannot be used in a function that returns a value; the comparison then goes
// on with a default Version.
Version v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(Version{});
}

// Only neighbours in a chain are compared, so a new text has to be put at its exact rank. The last
// chain ends in 2^64 - 1, the largest number a part may have; one more is refused in the parse
// test below.
TEST(VersionOrder, EachIsBelowTheNext) {
  const std::vector<std::vector<std::string_view>> chains = {
      // The precedence example of Semantic Versioning 2.0.0 itself.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
       "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"0.9.9", "0.10.0", "1.0.0"},
      {"1.0.0-rc.9", "1.0.0-rc.10"},  // numeric identifiers compare as numbers
      {"1.0.0-1", "1.0.0-a"},         // numbers rank below words
      {"1.0.0-A", "1.0.0-a"},         // words compare by their bytes
      {"1.0.0-beta.2", "1.0.0"},
      // Build metadata last: none ranks lowest, then identifier by identifier.
      {"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+a"},
      {"1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.3", "1.0.0+build.3.x"},
      {"1.0.0-rc.1+zzz", "1.0.0", "1.0.0+0"},
      {"0.1.3", "0.2.0", "18446744073709551615.0.0"},
  };
  for (const auto& chain : chains) {
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty chain.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_TRUE(compare(v(chain[i]), v(chain[i + 1])) < 0) << chain[i] << " < " << chain[i + 1];
      // The reverse order is checked too, since a comparison that answers "less" for both orders
      // would pass the line above.
      EXPECT_TRUE(compare(v(chain[i + 1]), v(chain[i])) > 0) << chain[i + 1] << " > " << chain[i];
    }
  }
}

TEST(VersionOrder, EqualOnlyWhenEveryPartIsEqual) {
  EXPECT_TRUE(compare(v("1.2.3"), v("1.2.3")) == 0);
  EXPECT_TRUE(compare(v("1.2.3-rc.1+b.7"), v("1.2.3-rc.1+b.7")) == 0);
  // Build identifiers may have leading zeros, so "01" and "1" are both valid and must stay
  // different. In a pre-release part "01" is refused.
  EXPECT_TRUE(compare(v("1.2.3+01"), v("1.2.3+1")) != 0);
}

// The lenient form drops any run of leading "v"s, as in "vvv1.2.3", and the rest must come back
// unchanged: build.007 keeps its zeros.
TEST(VersionParse, CanonicalTextAndLeadingVs) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0.2.0", "0.2.0"},
      {"v0.2.0", "0.2.0"},
      {"vvv1.2.3-rc.1+build.007", "1.2.3-rc.1+build.007"},
      {"1.0.0-x-y.0+-", "1.0.0-x-y.0+-"},
  };
  for (const auto& [input, canonical] : cases) {
    auto parsed = parse_version_lenient(input);
    ASSERT_TRUE(parsed) << input << ": " << parsed.error();
    EXPECT_EQ(to_string(*parsed), canonical);
  }
  EXPECT_FALSE(parse_version("v1.2.3")) << "the strict form takes no 'v'";
}

// Goes through the lenient form, so these texts are refused even where a leading "v" would be
// forgiven. 18446744073709551616 is 2^64, which must be an error and not wrap to 0.
TEST(VersionParse, RejectsWhatIsNotASemanticVersion) {
  for (std::string_view bad : {"",          "v",         "1",      "1.2",      "1.2.3.4", "01.2.3",
                               "1.02.3",    "1.2.03",    "1.2.3-", "1.2.3-01", "1.2.3+",  "1.2.3-a..b",
                               "1.2.3-a_b", "1.2.3+a+b", "a.b.c",  "1.2.3 ",   " 1.2.3",  "18446744073709551616.0.0",
                               "-1.2.3",    "1.2.-3",    "1..3",   "1.2.3-é"}) {
    auto parsed = parse_version_lenient(bad);
    EXPECT_FALSE(parsed) << "accepted \"" << bad << "\"";
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// The instant is the local time minus the offset, in whole seconds of UTC, and the fraction is
// kept apart: 12:30:00.5+03:00 gives 09:30:00, 500ms and 180 minutes. A negative offset moves the
// instant forward, so 00:00-01:30 gives 01:30.
TEST(Rfc3339, ParsesTheMomentAndOffset) {
  using namespace std::chrono;
  const sys_days may1 = 2024y / May / 1d;
  const std::tuple<std::string_view, sys_seconds, nanoseconds, int> cases[] = {
      {"2024-05-01T12:30:00Z", may1 + 12h + 30min, 0ns, 0},
      {"2024-05-01t12:30:00z", may1 + 12h + 30min, 0ns, 0},
      {"2024-05-01 12:30:00Z", may1 + 12h + 30min, 0ns, 0},
      {"2024-05-01T12:30:00.5+03:00", may1 + 9h + 30min, 500ms, 180},
      {"2024-05-01T00:00:00.123456789-01:30", may1 + 1h + 30min, 123456789ns, -90},
      {"2024-02-29T00:00:00+00:00", sys_days(2024y / February / 29d), 0ns, 0},
      {"2016-12-31T23:59:60Z", sys_days(2017y / January / 1d), 0ns, 0},  // leap second
      // The whole range of four-digit years, beyond what 64-bit nanoseconds since 1970 hold.
      {"4048-05-01T12:30:00Z", sys_days(4048y / May / 1d) + 12h + 30min, 0ns, 0},
      {"9999-12-31T23:59:59.999999999-23:59", sys_days(10000y / January / 1d) + 23h + 58min + 59s, 999999999ns, -1439},
      {"0000-01-01T00:00:00.1+23:59", sys_days(0y / January / 1d) - 23h - 59min, 100ms, 1439},
  };
  for (const auto& [text, instant, fraction, offset] : cases) {
    auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->instant, instant) << text;
    EXPECT_EQ(parsed->fraction, fraction) << text;
    EXPECT_EQ(parsed->offset_minutes, offset) << text;
  }
}

// Covers days the calendar lacks, such as 29 February 2023, as well as wrong forms. Second 60 is
// accepted above as a leap second, so the limit is tested with 61.
TEST(Rfc3339, RejectsOtherForms) {
  for (std::string_view bad :
       {"", "2024-05-01", "2024-05-01T12:30:00", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z",
        "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:30:61Z", "2024-05-01T12:30:00.Z",
        "2024-05-01T12:30:00+0300", "2024-05-01T12:30Z", "24-05-01T12:30:00Z", "2024-05-01T12:30:00Zjunk",
        "2024-05-01X12:30:00Z", "next tuesday"}) {
    auto parsed = parse_rfc3339(bad);
    EXPECT_FALSE(parsed) << "accepted \"" << bad << "\"";
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// Builds the bytes that packaging would write: tag, word, then zeros up to the fixed size. The min
// keeps the copy inside the buffer, so a word that is too long would be cut instead of overrunning
// it.
std::string marker(std::string_view word) {
  std::string m(INSTALLER_MARKER_BYTES, '\0');
  const std::string text = std::string(INSTALLER_MARKER_TAG) + std::string(word);
  std::memcpy(m.data(), text.data(), std::min(text.size(), m.size()));
  return m;
}

// The word must match as a whole and in lower case, so "nsis2" and "NSIS" give no kind. The
// OTHER_PACKAGE case has 18 characters plus 9 zeros, the right 27 bytes, so that only its tag is
// wrong.
TEST(InstallerKind, ReadFromTheMarker) {
  const std::pair<std::string, std::optional<InstallerKind>> cases[] = {
      {marker("nsis"), InstallerKind::nsis},
      {marker("msi"), InstallerKind::msi},
      {marker("deb"), InstallerKind::deb},
      {marker("rpm"), InstallerKind::rpm},
      {marker("appimage"), InstallerKind::appimage},
      {marker(""), std::nullopt},
      {marker("exe"), std::nullopt},
      {marker("NSIS"), std::nullopt},
      {marker("nsis2"), std::nullopt},
      {std::string("OTHER_PACKAGE=nsis").append(9, '\0'), std::nullopt},
      {marker("nsis").substr(0, 20), std::nullopt},  // wrong size
  };
  // c_str() ends the message at the first zero, which keeps the padding out of the output.
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(installer_kind_from_marker(bytes), kind) << bytes.c_str();
  EXPECT_EQ(installer_kind_word(InstallerKind::appimage), "appimage");
}

// This test program is built with the installer kind "nsis" (see CMakeLists.txt), the way
// packaging marks a program.
TEST(InstallerKind, TheBuildWritesTheMarkerIntoTheExecutable) {
  // The expected values below hold only for a build on x86_64 Linux.
  const Target target = running_target(build_settings::installer_kind_marker);
  EXPECT_EQ(target.os, "linux");
  EXPECT_EQ(target.arch, "x86_64");
  EXPECT_EQ(target.kind, InstallerKind::nsis);

  // Reads the file of the running program itself. The search covers the zeros after the word too,
  // so finding the tag and "nsis" without the padding is not enough.
  const std::string exe = test::read_file("/proc/self/exe");
  EXPECT_NE(exe.find(marker("nsis")), std::string::npos) << "the 27-byte marker is in the executable file";
}

}  // namespace
}  // namespace obrin::update
