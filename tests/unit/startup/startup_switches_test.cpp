#include <gtest/gtest.h>

#include "startup/startup.h"

namespace obrin::startup {
namespace {

constexpr const char* BUILTIN = "https://chat.obrin.app/";

TEST(StartupSwitches, ChoosesTheServerAddress) {
  struct Case {
    std::vector<std::string> arguments;
    const char* server;
  };
  const Case cases[] = {
      {{"obrin"}, "https://chat.obrin.app/"},
      {{"obrin", "--server=http://127.0.0.1:8080"}, "http://127.0.0.1:8080/"},
      {{"obrin", "--server=HTTPS://Chat.Example.org:443/a/../b"}, "https://chat.example.org/b"},
      // The first "--server=" counts; an unusable one falls back to the built-in address.
      {{"obrin", "--server=", "--server=https://later.example.org/"}, "https://chat.obrin.app/"},
      {{"obrin", "--server=chat", "--server=https://later.example.org/"}, "https://chat.obrin.app/"},
      {{"obrin", "--server=https://first.example.org", "--server=https://second.example.org"},
       "https://first.example.org/"},
      // No scheme is refused.
      {{"obrin", "--server=custom:thing"}, "custom:thing"},
      // Case matters, and the program path is read too.
      {{"obrin", "--SERVER=https://x.example.org/"}, "https://chat.obrin.app/"},
      {{"--server=https://path.example.org/"}, "https://path.example.org/"},
  };
  for (const auto& c : cases) {
    auto server = resolve_server_address(read_switches(c.arguments), BUILTIN);
    ASSERT_TRUE(server) << c.arguments.back();
    EXPECT_EQ(server->href(), c.server) << c.arguments.back();
  }
}

TEST(StartupSwitches, UnusableBuiltInAddressIsFatal) {
  auto server = resolve_server_address(read_switches({"obrin"}), "not a url");
  ASSERT_FALSE(server);
  const std::string text = fatal_error_text(server.error());
  EXPECT_TRUE(text.starts_with("OBRIN_SERVER_URL")) << text;
  // A usable "--server=" still wins over an unusable built-in address.
  EXPECT_TRUE(resolve_server_address(read_switches({"obrin", "--server=https://x.example.org"}), "not a url"));
}

TEST(StartupSwitches, AutostartOnlyWhenExactlyGiven) {
  EXPECT_TRUE(read_switches({"obrin", "--autostart"}).autostart);
  EXPECT_TRUE(read_switches({"obrin", "--server=x", "--autostart"}).autostart);
  EXPECT_FALSE(read_switches({"obrin"}).autostart);
  EXPECT_FALSE(read_switches({"obrin", "--autostartx"}).autostart);
  EXPECT_FALSE(read_switches({"obrin", "--AUTOSTART"}).autostart);
  EXPECT_FALSE(read_switches({"obrin", "--autostart="}).autostart);
}

}  // namespace
}  // namespace obrin::startup
