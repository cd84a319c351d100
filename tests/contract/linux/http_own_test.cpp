// What only the Linux HTTP client does: the proxy variables of the environment, and the
// system's own list of authorities when the caller gives none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "contract/http_backend.h"
#include "platform/http.h"
#include "support/loopback_servers.h"

namespace obrin::http {
namespace {

using namespace std::chrono_literals;
using obrin::test::loopback_servers;

// An environment variable set for one test and restored after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? (void)setenv(name_, old_->c_str(), 1) : (void)unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpOnLinux, ProxyVariablesOfTheEnvironmentApply) {
  // The mute server as the proxy: it takes the connection and never answers.
  const std::string mute = loopback_servers().mute;
  ScopedEnv proxy("https_proxy", "http://" + mute.substr(mute.find("://") + 3));
  Options options = test::trusting_test_authority();
  options.connect_limit = 500ms;
  options.idle_limit = 500ms;
  const std::string url = loopback_servers().https + "/ok";
  {
    ScopedEnv bypass("no_proxy", "");
    EXPECT_FALSE(get({url, {}}, options)) << "the request went around the configured proxy";
  }
  {
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    auto direct = get({url, {{"X-Test", "direct"}}}, options);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(direct->body.data()), direct->body.size()), "hello direct");
  }
}

TEST(HttpOnLinux, WithoutOwnAuthoritiesTheSystemsDecide) {
  // The system's authorities do not know the run's own.
  const std::string url = loopback_servers().https + "/ok";
  auto untrusted = get({url, {}});
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("HTTP request to " + url + " failed: ")) << untrusted.error();
}

}  // namespace
}  // namespace obrin::http
