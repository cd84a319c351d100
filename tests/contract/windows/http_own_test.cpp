// What only the Windows HTTP client does: it has the system's store alone, so a list of own
// authorities is refused rather than silently ignored.
#include <gtest/gtest.h>

#include "platform/http.h"

namespace obrin::http {
namespace {

TEST(HttpOnWindows, OwnAuthoritiesAreRefusedRatherThanIgnored) {
  Options options;
  options.ca_bundle = "C:\\ca.pem";
  auto response = get({"https://127.0.0.1:1/", {}}, options);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(),
            "HTTP request to https://127.0.0.1:1/ failed: own certificate authorities are not supported here");
}

}  // namespace
}  // namespace obrin::http
