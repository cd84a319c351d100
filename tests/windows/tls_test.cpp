// The WinHTTP client and the update manifest over HTTPS, against loopback servers that
// https-servers.mjs runs around this program with a certificate authority made for the run and
// trusted, for the run's length, in the tests' own Wine prefix; a server with a certificate
// nobody vouches for must be refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "http_answers.h"
#include "startup/build_settings.h"
#include "platform/http.h"
#include "url/url.h"
#include "update/fetch.h"
#include "update/target.h"

namespace obrin {
namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run through https-servers.mjs");
  return value;
}

TEST(WinHttpTls, StatusReasonBodyAndRedirects) {
  const std::string base = setting("OBRIN_TEST_HTTPS");
  const http::test::ExpectedAnswer cases[] = {
      {"/ok", 200, "OK", "hello yes"},
      {"/missing", 404, "Not Found", "no"},
      {"/teapot", 418, "I'm a Teapot", ""},       // the server's own spelling
      {"/own-reason", 299, "Quite Fine", "own"},  // the status line's own phrase
      {"/moved", 200, "OK", "hello yes"},         // followed, the request's headers kept
  };
  http::test::expect_answers(base, cases);
}

TEST(WinHttpTls, EndlessRedirectsAndAStepDownToPlainHttpAreRefused) {
  const std::string base = setting("OBRIN_TEST_HTTPS");
  auto endless = http::get({base + "/loop", {}});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "HTTP request to " + base + "/loop failed: more than 10 redirects");
  auto down = http::get({base + "/down", {}});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(),
            "The https request to " + base + "/down was redirected to an address that is not https; refused");
}

TEST(WinHttpTls, ACertificateNobodyVouchesForIsRefused) {
  const std::string stranger = setting("OBRIN_TEST_HTTPS_UNTRUSTED") + "/ok";
  auto response = http::get({stranger, {}});
  ASSERT_FALSE(response) << "answered with " << response->status;
  // The system's reason varies (a failed secure channel, or the certificate's own fault).
  EXPECT_TRUE(response.error().starts_with("HTTP request to " + stranger + " failed: ")) << response.error();
  // The same routes behind the trusted certificate answer: the refusal is the certificate's.
  EXPECT_TRUE(http::get({setting("OBRIN_TEST_HTTPS") + "/ok", {}}));
}

TEST(WinHttpTls, SizeCapBeforeAndWhileReading) {
  const std::string base = setting("OBRIN_TEST_HTTPS");
  http::Options capped;
  capped.max_body_bytes = 4096;
  for (const char* path : {"/big", "/chunked"}) {
    auto response = http::get({base + path, {}}, capped);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error(), "The response from " + base + path + " is larger than the limit of 4096 bytes");
  }
  http::Options roomy;
  roomy.max_body_bytes = 5000;
  auto fits = http::get({base + "/chunked", {}}, roomy);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(WinHttpTls, TimeLimits) {
  using std::chrono::milliseconds;
  struct Case {
    std::string url;
    milliseconds connect_limit, idle_limit;
    std::string error;
  };
  const std::string silent = setting("OBRIN_TEST_HTTPS") + "/silent", mute = setting("OBRIN_TEST_MUTE") + "/";
  const Case cases[] = {
      // Connected, the request out, no answer.
      {silent, milliseconds(30000), milliseconds(500),
       "The server sent nothing for 500 ms; the request to " + silent + " was given up"},
      // The connection taken, the TLS handshake never answered.
      {mute, milliseconds(500), milliseconds(60000), "Could not connect to " + mute + " within 500 ms"},
  };
  for (const auto& c : cases) {
    http::Options options;
    options.connect_limit = c.connect_limit;
    options.idle_limit = c.idle_limit;
    auto response = http::get({c.url, {}}, options);
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error(), c.error);
  }
}

// The Windows program is marked as an NSIS-installer build; the update core then names the
// system "windows" and asks for windows-x86_64-nsis before windows-x86_64.
TEST(UpdateManifestOnWindows, ThePlatformKeysOfAnNsisBuild) {
  const update::Target target = update::running_target(build_settings::installer_kind_marker);
  EXPECT_EQ(target.os, "windows");
  EXPECT_EQ(target.arch, "x86_64");
  ASSERT_TRUE(target.kind.has_value());
  EXPECT_EQ(update::installer_kind_word(*target.kind), "nsis");

  update::UpdateContext context;
  context.target = target;
  const std::string base = setting("OBRIN_TEST_HTTPS");
  struct Case {
    std::string path;
    std::string chosen;  // the entry's signature names it; "" for a failure
    std::string error;
  };
  const Case cases[] = {
      {"/manifest/both", "nsis", ""},
      {"/manifest/nsis", "nsis", ""},
      {"/manifest/plain", "plain", ""},
      {"/manifest/none", "",
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      // The placeholders filled in with this build's words: only that address has a manifest.
      {"/manifest/{{target}}/%7B%7Barch%7D%7D/{{bundle_type}}/{{current_version}}", "placeholders", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto address = url::parse_url(base + c.path);
    ASSERT_TRUE(address);
    auto release = update::fetch_update_release(*address, "0.1.3", context);
    if (c.chosen.empty()) {
      ASSERT_FALSE(release);
      EXPECT_EQ(release.error(), c.error);
      continue;
    }
    ASSERT_TRUE(release) << release.error();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->signature, c.chosen);
    EXPECT_EQ((*release)->version, "0.2.0");
  }
}

}  // namespace
}  // namespace obrin
