// Hostile input: random and oversized byte strings must never crash, hang or trip the
// sanitizers, and whatever parses must serialize to a URL that parses back to itself.
#include <gtest/gtest.h>

#include <random>

#include "url/url.h"

namespace obrin::url {
namespace {

// Bytes that steer the parser, weighted above plain random bytes.
constexpr std::string_view INTERESTING = ":/\\?#@[]%.0x1fF9 \t\n|^<>'\"`{}-+";
// Random bytes would seldom spell out a scheme, so these starts take the input straight to the
// host, path, file and blob rules. The empty one leaves everything to the random part.
constexpr std::string_view PREFIXES[] = {"",    "http://", "https://", "file:", "file://",
                                         "sc:", "sc://",   "blob:",    "//",    "/"};

// Appends 0 to 48 bytes to a random prefix. Of the ten kinds, five pick a steering byte, three a
// lower-case letter and two any byte at all, NUL and broken UTF-8 included.
std::string random_input(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(PREFIXES[std::uniform_int_distribution<std::size_t>(0, std::size(PREFIXES) - 1)(rng)]);
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    const int k = kind(rng);
    if (k < 5) {
      out.push_back(INTERESTING[std::uniform_int_distribution<std::size_t>(0, INTERESTING.size() - 1)(rng)]);
    } else if (k < 8) {
      out.push_back(static_cast<char>('a' + byte(rng) % 26));
    } else {
      out.push_back(static_cast<char>(byte(rng)));
    }
  }
  return out;
}

// The href is parsed without a base, even when the input needed one, because a serialized URL must
// stand alone. The ASSERT guards the dereference after it and leaves only this function, so the
// caller's loop goes on.
void expect_stable(const Url& url, const std::string& input) {
  auto again = parse_url(url.href());
  ASSERT_TRUE(again.has_value()) << "href of \"" << input << "\" does not parse: " << url.href();
  EXPECT_EQ(again->href(), url.href()) << input;
}

TEST(UrlGarbage, RandomBytesNeverBreakTheParser) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may differ between libraries.
  std::mt19937 rng(20240611);
  const Url base = *parse_url("https://user:pw@example.com:8443/a/b/c?q#f");
  const Url file_base = *parse_url("file:///C:/dir/file");
  for (int i = 0; i < 20000; ++i) {
    const std::string input = random_input(rng);
    // The cast gives the list's elements one type, without which it could not be deduced.
    for (const Url* b : {static_cast<const Url*>(nullptr), &base, &file_base}) {
      auto url = parse_url(input, b);
      if (url) {
        expect_stable(*url, input);
        (void)serialize_origin(origin_of(*url));
      }
    }
  }
}

TEST(UrlGarbage, HugeInputsAreHandled) {
  // 262,144. Being constexpr, it can be used in the lambdas below without a capture.
  constexpr std::size_t N = 1 << 18;
  const std::string inputs[] = {
      "http://h/" + std::string(N, '/'),
      "http://h/" +
          [] {
            // 87,381 steps upwards from the root, where there is nothing left to remove.
            std::string s;
            for (std::size_t i = 0; i < N / 3; ++i) s += "../";
            return s;
          }(),
      "http://h/" +
          [] {
            std::string s;
            for (std::size_t i = 0; i < N / 4; ++i) s += "a/..";
            return s;
          }(),
      "http://" + std::string(N, '@') + "h/",
      "http://" + std::string(N, 'a') + "/",
      "http://" +
          [] {
            std::string s;
            for (std::size_t i = 0; i < N / 2; ++i) s += "a.";
            return s;
          }() +
          "/",
      "http://" +
          [] {
            // Three bytes a turn, so this host is 393,216 bytes long and needs the conversion to
            // ASCII.
            std::string s;
            for (std::size_t i = 0; i < N / 2; ++i) s += "\xC3\xA4.";
            return s;
          }() +
          "/",
      "http://0x" + std::string(N, 'f') + "/",
      "http://1." + std::string(N, '0') + "/",
      "http://h:" + std::string(N, '0') + "80/",
      "http://[" + std::string(N, ':') + "]/",
      "sc:" + std::string(N, ' ') + "?",
      "http://h/?" + std::string(N, '\xFF'),
      std::string(N, '\0'),
      std::string(N, 'a'),
      "file:" + std::string(N, '\\'),
  };
  for (const auto& input : inputs) {
    // Either answer is accepted here: the test asks only that the parser returns and that a URL it
    // accepts is stable.
    auto url = parse_url(input);
    // Only the first 40 bytes serve as the label in a failure message.
    if (url) expect_stable(*url, input.substr(0, 40));
  }
}

}  // namespace
}  // namespace obrin::url
