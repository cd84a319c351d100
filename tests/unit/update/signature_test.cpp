// The minisign check, on keys and signatures made by the real minisign tool during the test.
#include "update/signature.h"

#include <gtest/gtest.h>

#include <optional>

#include "tools.h"

namespace obrin::update {
namespace {

using test::base64;
using test::unbase64;

// The whole error text expected when for_0_2_1 is checked against an announced 0.2.0. It is
// compared character for character, so a change of the wording in the program has to be repeated
// here and in the table below.
const std::string TAMPERING_0_2_1 =
    "The update was signed for version 0.2.1 but the update endpoint announced version 0.2.0. The endpoint response "
    "may have been tampered with to force installing a different release.";

// The signatures here all cover the same installer bytes, so a table case differs from an accepted
// one only in what its name says. The texts are kept as minisign writes them; a case wraps them in
// base64 to get the form that the manifest carries.
struct Fixtures {
  std::string installer;
  std::string pubkey;        // setting of key A
  std::string other_pubkey;  // setting of key B
  std::string prehashed;     // .sig texts by key A unless named otherwise
  std::string legacy;
  std::string by_other_key;
  std::string without_version;
  std::string for_0_2_1;
  std::string with_v_and_build;
  std::string for_nightly;
};

// Built at the first call and then shared, so the minisign runs happen once for the tests in this
// program. If a run fails, the exception leaves the static unset and the next call tries again.
const Fixtures& fixtures() {
  static const Fixtures f = [] {
    Fixtures out;
    const auto a = test::make_minisign_key("a");
    const auto b = test::make_minisign_key("b");
    const auto file = test::fresh_folder("sign") / "installer.exe";
    // A fixed pattern instead of random bytes, so failures repeat: it begins 7, 138, 13. As 131 is
    // odd, any 256 bytes in a row hold each byte value once, zero and line breaks included, which
    // shows that the content is treated as binary.
    for (int i = 0; i < 5000; ++i) out.installer += static_cast<char>((i * 131 + 7) % 256);
    test::write_file(file, out.installer);
    out.pubkey = a.pubkey_setting();
    out.other_pubkey = b.pubkey_setting();
    // The signings without the legacy flag all write the same .minisig file. Each text is
    // therefore returned as a string before the next call overwrites the file.
    out.prehashed = test::minisign_sign(a, file, "timestamp:1714550000\tfile:installer.exe\tversion:0.2.0");
    out.legacy = test::minisign_sign(a, file, "timestamp:1714550000\tversion:0.2.0", true);
    out.by_other_key = test::minisign_sign(b, file, "version:0.2.0");
    out.without_version = test::minisign_sign(a, file, "timestamp:1714550000\tfile:installer.exe");
    out.for_0_2_1 = test::minisign_sign(a, file, "timestamp:1714550000\tversion:0.2.1");
    // Two version fields on purpose: the cases for 1.0.0+build.5 and 1.0.0+build.6 pass or fail by
    // the first, and 9.9.9 must have no influence.
    out.with_v_and_build = test::minisign_sign(a, file, "version:v1.0.0+build.5\tversion:9.9.9");
    out.for_nightly = test::minisign_sign(a, file, "file:installer.exe\tversion:nightly");
    return out;
  }();
  return f;
}

// Splits at "\n" and drops it. A final newline adds no empty line, and a last line without one is
// still kept: "a\nb\n" and "a\nb" both give {a, b}.
std::vector<std::string> lines_of(const std::string& sig) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(sig.substr(start, nl - start));
  if (start < sig.size()) lines.push_back(sig.substr(start));
  return lines;
}

// Puts a newline after every line, the last included, so joining the result of lines_of gives back
// a text that ended with one.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The .sig text with one line replaced.
std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
  auto lines = lines_of(sig);
  // The indexes follow the minisign layout: 0 untrusted comment, 1 signature, 2 trusted comment, 3
  // global signature. at() throws if the line is not there, so a malformed fixture cannot be
  // written past its end.
  lines.at(index) = line;
  return join(lines);
}

// The .sig text with the algorithm bytes of its signature line replaced.
std::string with_algorithm(const std::string& sig, std::string_view algorithm) {
  std::string raw = unbase64(lines_of(sig).at(1));
  // The new name must be two bytes long, or the bytes after it shift and the case would fail for
  // its length instead. The key id and the signature behind it stay as they were.
  raw.replace(0, 2, algorithm);
  return with_line(sig, 1, base64(raw));
}

struct Case {
  std::string name;
  std::string installer;
  std::string signature;  // the manifest's text: base64 of the .sig text
  std::string pubkey;
  std::string version;
  std::optional<std::string> error;  // none: accepted
};

TEST(VerifyInstallerSignature, AcceptsAndRejectsAsTheRulesSay) {
  const Fixtures& f = fixtures();
  std::string changed = f.installer;
  // Flips one bit in the middle, 83 to 82 at this place, and keeps the length, so only a check of
  // the content can notice it.
  changed[2500] ^= 0x01;
  // Drops the file field but keeps version:0.2.0, which matches the announced version. The refusal
  // must therefore come from the global signature over the comment, not from the version
  // comparison.
  const std::string changed_comment = with_line(f.prehashed, 2, "trusted comment: timestamp:1714550000\tversion:0.2.0");
  const std::string no_base64 =
      "The update signature could not be decoded: it should be a valid base64 string, the content of the \".sig\" file "
      "produced when the installer was signed";

  // The shortened lines are cut at multiples of four characters, so they remain valid base64 and
  // only their length is wrong: 60 characters decode to 45 bytes where a signature line has 74,
  // and 40 decode to 30 where a global signature has 64. A text encoded twice passes the outer
  // decoding and fails as minisign data.
  const std::vector<Case> cases = {
      {"prehashed ED signature", f.installer, base64(f.prehashed), f.pubkey, "0.2.0", std::nullopt},
      {"legacy Ed signature", f.installer, base64(f.legacy), f.pubkey, "0.2.0", std::nullopt},
      {"CRLF line breaks", f.installer, base64(join([&] {
         auto l = lines_of(f.prehashed);
         // join adds "\n" after this "\r", which makes every line end in CRLF.
         for (auto& s : l) s += "\r";
         return l;
       }())),
       f.pubkey, "0.2.0", std::nullopt},
      {"other key", f.installer, base64(f.by_other_key), f.pubkey, "0.2.0",
       "The signature was created with a different key than the one provided"},
      {"changed byte, ED", changed, base64(f.prehashed), f.pubkey, "0.2.0", "The signature verification failed"},
      {"changed byte, Ed", changed, base64(f.legacy), f.pubkey, "0.2.0", "The signature verification failed"},
      {"empty installer", "", base64(f.prehashed), f.pubkey, "0.2.0", "The signature verification failed"},
      {"trusted comment changed after signing", f.installer, base64(changed_comment), f.pubkey, "0.2.0",
       "The signature verification failed"},
      {"signature is not base64", f.installer, f.prehashed, f.pubkey, "0.2.0", no_base64},
      {"signature is base64 twice", f.installer, base64(base64(f.prehashed)), f.pubkey, "0.2.0",
       "Invalid encoding in minisign data"},
      {"signature line cut short", f.installer,
       base64(with_line(f.prehashed, 1, lines_of(f.prehashed)[1].substr(0, 60))), f.pubkey, "0.2.0",
       "Invalid encoding in minisign data"},
      {"signature line not base64", f.installer, base64(with_line(f.prehashed, 1, "not*base64")), f.pubkey, "0.2.0",
       "Invalid encoding in minisign data"},
      {"trusted comment prefix missing", f.installer, base64(with_line(f.prehashed, 2, "comment: version:0.2.0")),
       f.pubkey, "0.2.0", "Invalid encoding in minisign data"},
      {"global signature cut short", f.installer,
       base64(with_line(f.prehashed, 3, lines_of(f.prehashed)[3].substr(0, 40))), f.pubkey, "0.2.0",
       "Invalid encoding in minisign data"},
      {"only two lines", f.installer, base64(join({lines_of(f.prehashed)[0], lines_of(f.prehashed)[1]})), f.pubkey,
       "0.2.0", "Invalid encoding in minisign data"},
      {"unsupported algorithm", f.installer, base64(with_algorithm(f.prehashed, "Ex")), f.pubkey, "0.2.0",
       "This signature algorithm is not supported by this implementation"},
      {"public key not base64", f.installer, base64(f.prehashed), "%%%", "0.2.0", "Invalid encoding in minisign data"},
      {"public key with one line", f.installer, base64(f.prehashed), base64("untrusted comment: x\n"), "0.2.0",
       "Invalid encoding in minisign data"},
      {"version field matches", f.installer, base64(f.legacy), f.pubkey, "0.2.0", std::nullopt},
      {"version field names another version", f.installer, base64(f.for_0_2_1), f.pubkey, "0.2.0", TAMPERING_0_2_1},
      {"no version field", f.installer, base64(f.without_version), f.pubkey, "7.7.7", std::nullopt},
      {"first version field counts, compared as versions", f.installer, base64(f.with_v_and_build), f.pubkey,
       "1.0.0+build.5", std::nullopt},
      {"version field differs in build metadata", f.installer, base64(f.with_v_and_build), f.pubkey, "1.0.0+build.6",
       "The update was signed for version v1.0.0+build.5 but the update endpoint announced version 1.0.0+build.6. "
       "The endpoint response may have been tampered with to force installing a different release."},
      {"non-version texts equal", f.installer, base64(f.for_nightly), f.pubkey, "nightly", std::nullopt},
      {"non-version texts differ", f.installer, base64(f.for_nightly), f.pubkey, "0.2.0",
       "The update was signed for version nightly but the update endpoint announced version 0.2.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
  };

  for (const Case& c : cases) {
    // A view without a copy; it stays valid because the case lives in the table for the whole
    // loop.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.installer.data()), c.installer.size());
    const auto result = verify_installer_signature(bytes, c.signature, c.pubkey, c.version);
    if (c.error) {
      // Must be an ASSERT, because the next line reads error(), which exists only on a failed
      // result. It also ends the test, so later cases do not run.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      // The message after << is evaluated only when the check fails, so error() is not touched on
      // an accepted signature.
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    }
  }
}

// If both signatures came out with the same algorithm, the table would still pass while testing
// one of the two paths twice.
TEST(VerifyInstallerSignature, FixturesHaveTheExpectedAlgorithms) {
  // Guards the fixtures themselves: "-l" gives "Ed", the default "ED".
  const Fixtures& f = fixtures();
  EXPECT_EQ(unbase64(lines_of(f.legacy).at(1)).substr(0, 2), "Ed");
  EXPECT_EQ(unbase64(lines_of(f.prehashed).at(1)).substr(0, 2), "ED");
  // Both keys are whole Ed25519 keys: "Ed", key id, 32 key bytes. (The files' comment lines may
  // differ in length: the tool writes the key id without leading zeros.)
  EXPECT_EQ(unbase64(lines_of(unbase64(f.pubkey)).at(1)).size(), 42u);
  // Decoded twice: the setting is base64 of the whole public key file, and the second line of that
  // file is base64 again. The size is 2 + 8 + 32 = 42.
  EXPECT_EQ(unbase64(lines_of(unbase64(f.other_pubkey)).at(1)).size(), 42u);
}

}  // namespace
}  // namespace obrin::update
