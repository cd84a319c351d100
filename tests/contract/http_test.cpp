// The HTTP client, held on both systems to one table of answers from real loopback servers
// (tests/support/loopback-servers.mjs): status, reason, body, the request's headers, redirects,
// the body limit, the time limits and the error texts.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "contract/http_backend.h"
#include "support/loopback_servers.h"

namespace obrin::http {
namespace {

using namespace std::chrono_literals;
using obrin::test::loopback_servers;

// Sends requests through get() to the loopback servers and holds each outcome against a row of a
// table. cases() builds the rows from the servers' addresses; check() turns a row into options and
// a request, then compares either the error text or the status, reason and body. A row that sets
// error or error_start expects a failure, any other an answer. The last test needs no server: it
// fills a Bytes buffer byte by byte and moves it.
std::string text_of(const Bytes& body) { return std::string(reinterpret_cast<const char*>(body.data()), body.size()); }

// 3 MiB as the server's /pattern sends them: byte i is i * 7 mod 251.
std::string pattern() {
  // 3 << 20 is 3145728 bytes. The period of 251 does not divide the usual block sizes (4096 % 251
  // is 80), so a block lost or repeated on the way shifts the values after it and the comparison
  // fails.
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// The search goes on behind the inserted address, so an address that itself held "{url}" would not
// be replaced again without end. The 5 below is the length of "{url}".
std::string replaced(std::string text, const std::string& url) {
  for (std::size_t at = text.find("{url}"); at != std::string::npos; at = text.find("{url}", at + url.size()))
    text.replace(at, 5, url);
  return text;
}

// Every field has a default, so a row names only what it is about. Designated initializers must
// follow the order of declaration: moving a field here breaks the rows that name it.
struct Case {
  std::string name = {};
  std::string url = {};
  std::vector<Header> headers = {{"X-Test", "yes"}};
  // Rows that leave this at 0 still expect their whole body, the 3 MiB pattern included, so 0 must
  // not act as a limit of no bytes.
  std::size_t max_body = 0;
  // Both defaults are far longer than a loopback answer should take; the rows about time set a few
  // hundred milliseconds instead.
  std::chrono::milliseconds connect_limit = 30s;
  std::chrono::milliseconds idle_limit = 60s;
  // An answer...
  int status = 0;
  std::string reason = {};
  std::string body = {};
  // ...or an error: its whole text, or its start when the system words the rest ({url}: the
  // address asked for).
  std::string error = {};
  std::string error_start = {};
};

std::vector<Case> cases() {
  const auto& at = loopback_servers();
  const std::string https = at.https;
  // The trusted server's port under a name its certificate does not carry.
  const std::string wrong_name = "https://localhost:" + https.substr(https.rfind(':') + 1);
  // The limit is inclusive: /big and /chunked carry 5000 bytes, which a limit of 4096 refuses and
  // one of 5000 lets through. The error texts repeat the limits of their row (400 ms, 4096 bytes,
  // 1 << 20 as "1 MiB"), so a changed limit needs its text changed too.
  return {
      {.name = "answer", .url = https + "/ok", .status = 200, .reason = "OK", .body = "hello yes"},
      {.name = "request headers",
       .url = https + "/headers",
       .headers = {{"Accept", "application/json"}, {"User-Agent", "tester/1.0"}},
       .status = 200,
       .reason = "OK",
       .body = "application/json | tester/1.0"},
      {.name = "not found is an answer", .url = https + "/missing", .status = 404, .reason = "Not Found", .body = "no"},
      {.name = "the server's own spelling", .url = https + "/teapot", .status = 418, .reason = "I'm a Teapot"},
      {.name = "the status line's own phrase",
       .url = https + "/own-reason",
       .status = 299,
       .reason = "Quite Fine",
       .body = "own"},
      {.name = "plain http", .url = at.http + "/ok", .status = 200, .reason = "OK", .body = "hello yes"},
      {.name = "relative redirect, the headers kept",
       .url = https + "/moved",
       .status = 200,
       .reason = "OK",
       .body = "hello yes"},
      {.name = "redirect to another https address",
       .url = https + "/up",
       .status = 200,
       .reason = "OK",
       .body = "fine"},
      {.name = "endless redirects",
       .url = https + "/loop",
       .error = "HTTP request to {url} failed: more than 10 redirects"},
      {.name = "https never steps down to http",
       .url = https + "/down",
       .error = "The https request to {url} was redirected to an address that is not https; refused"},
      {.name = "large body without a length",
       .url = https + "/pattern",
       .status = 200,
       .reason = "OK",
       .body = pattern()},
      {.name = "declared length over the limit",
       .url = https + "/big",
       .max_body = 4096,
       .error = "The response from {url} is larger than the limit of 4096 bytes"},
      {.name = "chunks over the limit",
       .url = https + "/chunked",
       .max_body = 4096,
       .error = "The response from {url} is larger than the limit of 4096 bytes"},
      {.name = "declared length at the limit",
       .url = https + "/big",
       .max_body = 5000,
       .status = 200,
       .reason = "OK",
       .body = std::string(5000, 'x')},
      {.name = "chunks at the limit",
       .url = https + "/chunked",
       .max_body = 5000,
       .status = 200,
       .reason = "OK",
       .body = std::string(5000, 'y')},
      // The length alone ends it: the body itself never comes.
      {.name = "a huge declared length",
       .url = https + "/declared",
       .max_body = 1 << 20,
       .error = "The response from {url} is larger than the limit of 1 MiB"},
      {.name = "a body without end",
       .url = https + "/endless",
       .max_body = 1 << 20,
       .error = "The response from {url} is larger than the limit of 1 MiB"},
      {.name = "no answer after the request",
       .url = https + "/silent",
       .idle_limit = 400ms,
       .error = "The server sent nothing for 400 ms; the request to {url} was given up"},
      {.name = "silence in the middle of the body",
       .url = https + "/half-body",
       .idle_limit = 400ms,
       .error = "The server sent nothing for 400 ms; the request to {url} was given up"},
      {.name = "a handshake never answered",
       .url = at.mute + "/",
       .connect_limit = 300ms,
       .error = "Could not connect to {url} within 300 ms"},
      {.name = "a certificate nobody vouches for",
       .url = at.https_untrusted + "/ok",
       .error_start = "HTTP request to {url} failed: "},
      {.name = "a certificate for another name",
       .url = wrong_name + "/ok",
       .error_start = "HTTP request to {url} failed: "},
      {.name = "connection refused", .url = at.closed + "/", .error_start = "HTTP request to {url} failed: "},
  };
}

// A failed ASSERT returns from this function only, so the loop in the test still goes on to the
// remaining rows.
void check(const Case& c) {
  SCOPED_TRACE(c.name + ": " + c.url);
  // Only the three limits are overwritten; whatever else the options carry, such as the trust in
  // the test authority, has to stay for the https rows.
  Options options = test::trusting_test_authority();
  options.max_body_bytes = c.max_body;
  options.connect_limit = c.connect_limit;
  options.idle_limit = c.idle_limit;
  auto got = get({c.url, c.headers}, options);
  // One of the two texts is enough to expect a failure. When both are set, error is the one
  // compared and error_start is ignored.
  if (!c.error.empty() || !c.error_start.empty()) {
    ASSERT_FALSE(got) << "answered with " << got->status;
    if (!c.error.empty())
      EXPECT_EQ(got.error(), replaced(c.error, c.url));
    else
      EXPECT_TRUE(got.error().starts_with(replaced(c.error_start, c.url))) << got.error();
    // The system's reason reads as words, never as a bare code such as "error 12029".
    EXPECT_EQ(got.error().find("error 1"), std::string::npos) << got.error();
    // An expected failure leaves no answer to look at, so the checks below must not run.
    return;
  }
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, c.status);
  EXPECT_EQ(got->reason, c.reason);
  const std::string body = text_of(got->body);
  // EXPECT_EQ prints both sides when they differ, up to 3 MiB each here; for long bodies the
  // comparison is reduced to a bool and only the size is shown.
  if (body.size() > 1000)
    EXPECT_TRUE(body == c.body) << "a body of " << body.size() << " bytes, not the one sent";
  else
    EXPECT_EQ(body, c.body);
}

TEST(HttpContract, AnswersAndErrors) {
  for (const Case& c : cases()) check(c);
}

// Single-byte appends take the buffer from empty to 200000 bytes, so content lost while it grows
// would show in the final comparison. The values wrap every 256 steps, so zero bytes occur
// throughout.
TEST(HttpBytes, GrowsInPlaceAndMoves) {
  Bytes bytes;
  std::string expected;
  for (int i = 0; i < 200000; ++i) {
    const char c = static_cast<char>(i);
    ASSERT_TRUE(bytes.append(&c, 1));
    expected += c;
  }
  Bytes moved = std::move(bytes);
  // The moved-from object is read on purpose: Bytes has to be empty after a move, which C++ does
  // not promise for types in general.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(text_of(moved), expected);
}

}  // namespace
}  // namespace obrin::http
