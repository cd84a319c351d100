// The URL parser's interface as the rest of the program uses it: href, pathname, origins.
#include <gtest/gtest.h>

#include "url/url.h"

namespace obrin::url {
namespace {

// Records a parse failure with the parser's own message, then returns an empty Url so that the
// caller can go on. EXPECT is used because gtest's ASSERT macros need a function that returns
// void.
Url must_parse(std::string_view text, const Url* base = nullptr) {
  auto url = parse_url(text, base);
  EXPECT_TRUE(url.has_value()) << text << ": " << (url ? "" : url.error());
  return url ? *url : Url{};
}

// The pathname has its own column because it can't always be cut out of the href: web+x:/.//p has
// the pathname //p, since the "/." in the href only keeps the path from being read as a host.
struct HrefCase {
  std::string_view input;
  std::string_view base;  // empty: no base
  std::string_view href;
  std::string_view pathname;
};

// In the second row, port 443 is the default for https and is dropped, "a/.." cancels out and "."
// vanishes, which leaves /b/c.
TEST(UrlApi, SerializesHrefAndPathname) {
  const HrefCase cases[] = {
      {"HTTPS://Chat.Example.COM", "", "https://chat.example.com/", "/"},
      {"https://chat.example.com:443/a/../b/./c", "", "https://chat.example.com/b/c", "/b/c"},
      {"http://h:8080/x?y#z", "", "http://h:8080/x?y#z", "/x"},
      {"  https://user:pa ss@h/p q\t\n", "", "https://user:pa%20ss@h/p%20q", "/p%20q"},
      {"https://h/%2e%2E/a/%2e", "", "https://h/a/", "/a/"},
      {"https://xn--bcher-kva.example/", "", "https://xn--bcher-kva.example/", "/"},
      {"https://Bücher.example/", "", "https://xn--bcher-kva.example/", "/"},
      {"http://0x7f.1/", "", "http://127.0.0.1/", "/"},
      {"http://[0:0:0:0:0:0:0:1]:81/", "", "http://[::1]:81/", "/"},
      {"mailto:Someone@Example.com", "", "mailto:Someone@Example.com", "Someone@Example.com"},
      {"file:///C|/x/../..", "", "file:///C:/", "/C:/"},
      {"../d?q", "https://h/a/b/c", "https://h/a/d?q", "/a/d"},
      {"//other:90/", "wss://h/a", "wss://other:90/", "/"},
      {"#frag", "data:text/plain,hi", "data:text/plain,hi#frag", "text/plain,hi"},
      {"web+x:/.//p", "", "web+x:/.//p", "//p"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that no base carries over from the previous row, and outside the
    // if so that the pointer passed to the next parse stays valid.
    std::optional<Url> base;
    if (!c.base.empty()) base = must_parse(c.base);
    const Url url = must_parse(c.input, base ? &*base : nullptr);
    // Every row fails at the same source line, so the input is added to the message to tell which
    // one it was.
    EXPECT_EQ(url.href(), c.href) << c.input;
    EXPECT_EQ(url.pathname(), c.pathname) << c.input;
  }
}

TEST(UrlApi, HrefCanLeaveOutTheFragment) {
  const Url url = must_parse("https://h/p?q#f");
  EXPECT_EQ(url.href(true), "https://h/p?q");
  // The fragment is stored without its "#", and leaving it out of the href does not remove it from
  // the Url.
  EXPECT_EQ(url.fragment, "f");
}

// Each input breaks one rule. For example, "chat.example.com" has no scheme and no base to lend
// one, 99999 is above the highest port, 65535, and 256 does not fit the last byte of an IPv4
// address.
TEST(UrlApi, RejectsWhatIsNoUrl) {
  const std::string_view inputs[] = {
      "",
      "chat.example.com",
      "http://",
      "https://exa mple.com/",
      "http://[::1/",
      "http://h:99999/",
      "http://h:8a/",
      "http://a@/",
      "http://1.2.3.256/",
      "http://exa%mple/",
      "http://%00/",
      "sc://a b/",
      "http://\xC3\xA4\xE2\x80\x8D/",
  };
  for (auto input : inputs) {
    const auto url = parse_url(input);
    EXPECT_FALSE(url.has_value()) << input << " parsed as " << url->href();
    // The error may only be read when there is no value, so this check can't stand outside the if.
    if (!url) {
      EXPECT_FALSE(url.error().empty()) << input;
    }
  }
  // A mailto path is opaque, so there is no folder against which "y" could be resolved. A lone
  // fragment does work on such a base, as the "#frag" row above shows.
  const Url opaque = must_parse("mailto:x");
  EXPECT_FALSE(parse_url("y", &opaque).has_value());
}

struct OriginCase {
  std::string_view input;
  std::string_view serialized;
};

// A port is left out only when it is the default of its own scheme, so http with 443 keeps it. A
// blob URL takes the origin of the URL inside it, but a file URL or a second blob in there gives
// "null".
TEST(UrlApi, SerializesOrigins) {
  const OriginCase cases[] = {
      {"https://chat.example.com:443/x", "https://chat.example.com"},
      {"http://chat.example.com:80/", "http://chat.example.com"},
      {"https://chat.example.com:8443/x", "https://chat.example.com:8443"},
      {"http://localhost:443/", "http://localhost:443"},
      {"ws://h:80/", "ws://h"},
      {"wss://h:444/", "wss://h:444"},
      {"ftp://h:21/", "ftp://h"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"file:///etc/hosts", "null"},
      {"mailto:a@b", "null"},
      {"data:text/plain,x", "null"},
      {"obrin://localhost/index.html", "null"},
      {"blob:https://h:8443/uuid", "https://h:8443"},
      {"blob:file:///x", "null"},
      {"blob:blob:https://h/", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_origin(origin_of(must_parse(c.input))), c.serialized) << c.input;
}

struct SameOriginCase {
  std::string_view a;
  std::string_view b;
  bool same;
};

TEST(UrlApi, ComparesOriginsAsTuples) {
  const SameOriginCase cases[] = {
      {"https://h/a", "https://h:443/b?c", true}, {"https://H./", "https://h./", true},
      {"https://h/", "http://h/", false},         {"https://h/", "https://h:8443/", false},
      {"https://h/", "https://www.h/", false},    {"https://h/", "blob:https://h/x", true},
      {"file:///a", "file:///a", false},          {"data:,x", "data:,x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_origin(origin_of(must_parse(c.a)), origin_of(must_parse(c.b))), c.same) << c.a << " vs " << c.b;
  }
}

TEST(UrlApi, DomainToAsciiFollowsTheUrlSettings) {
  EXPECT_EQ(domain_to_ascii("Bücher.Example"), "xn--bcher-kva.example");
  EXPECT_EQ(domain_to_ascii("a..b"), "a..b");                    // empty labels are tolerated
  EXPECT_EQ(domain_to_ascii("-x-.y"), "-x-.y");                  // so are hyphens at the ends
  EXPECT_EQ(domain_to_ascii("a_b"), "a_b");                      // STD3 rules are off
  EXPECT_EQ(domain_to_ascii("fa\xC3\x9F.de"), "xn--fa-hia.de");  // nontransitional: ß stays
  EXPECT_FALSE(domain_to_ascii("").has_value());
  EXPECT_FALSE(domain_to_ascii("\xC2\xAD").has_value());  // maps to nothing
  EXPECT_FALSE(domain_to_ascii("a<b").has_value());       // forbidden domain code point
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one:
  // unsplit, \x8D and b would be read as a single escape.
  EXPECT_FALSE(domain_to_ascii("a\xE2\x80\x8D"
                               "b")
                   .has_value());                                // joiner without context
  EXPECT_FALSE(domain_to_ascii("\xFF").has_value());             // not UTF-8
  EXPECT_EQ(domain_to_ascii("xn--a.XN--ZCA"), "xn--a.xn--zca");  // ASCII is only lower-cased
}

// A count of zero or less gives an empty string.
std::string repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Long domains reach ICU in pieces; the answer must be the one for the whole domain.
TEST(UrlApi, DomainToAsciiGivesTheSameAnswerForLongDomains) {
  const std::string alef = "\xD7\x90";
  // These two short domains settle the expected answers first. Alef is a right-to-left letter, and
  // under the bidi rule no label of such a domain may begin with a digit, so "1a" fails although
  // it has no such letter itself.
  ASSERT_FALSE(domain_to_ascii(alef + ".1a").has_value());  // a bidi domain puts every label under the rule
  ASSERT_EQ(domain_to_ascii(alef + ".a.b"), "xn--4db.a.b");

  // The input is 15,003 bytes long and the output 40,003, as each three-byte "ä." becomes the
  // eight bytes of "xn--4ca.".
  EXPECT_EQ(domain_to_ascii(repeat("\xC3\xA4.", 5000) + "Com"), repeat("xn--4ca.", 5000) + "com");
  // The extra dot makes an empty label at the end, which must survive.
  EXPECT_EQ(domain_to_ascii(repeat("\xC3\xA4.", 5000) + "."), repeat("xn--4ca.", 5000) + ".");
  EXPECT_EQ(domain_to_ascii(alef + "." + repeat("a.", 5000) + "b"), "xn--4db." + repeat("a.", 5000) + "b");
  // The label at fault starts 10,003 bytes after the alef that makes it invalid. Looked at without
  // the start of the domain, "1a" would pass.
  EXPECT_FALSE(domain_to_ascii(alef + "." + repeat("a.", 5000) + "1a").has_value());
  // Here the fault is in the last label, so the good labels before it must not decide the answer.
  EXPECT_FALSE(domain_to_ascii(repeat("\xC3\xA4.", 5000) + "a\xE2\x80\x8D").has_value());
}

}  // namespace
}  // namespace obrin::url
