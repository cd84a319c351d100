// The update manifest over HTTPS on Windows, against the loopback servers that
// tests/support/loopback-servers.mjs runs around this program with a certificate authority made
// for the run and trusted, for the run's length, in the tests' own Wine prefix. The HTTP client
// itself is held to its contract in tests/contract/http_test.cpp.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/http.h"
#include "startup/build_settings.h"
#include "update/fetch.h"
#include "update/target.h"
#include "url/url.h"

namespace obrin {
namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run through loopback-servers.mjs");
  return value;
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
