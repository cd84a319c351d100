#include <gtest/gtest.h>

#include "shell/main_window.h"
#include "support/fake_shell.h"

namespace obrin::shell {
namespace {

using test_support::FakeShell;

url::Origin origin(const char* address) { return url::origin_of(*url::parse_url(address)); }

TEST(MainWindowNavigation, KeepsTheWindowOnTheChatServerAndHandsOtherAddressesOut) {
  struct Case {
    const char* address;
    bool allowed;
    const char* handed_out;  // what the desktop's handler gets, if anything
  };
  const Case cases[] = {
      {"obrin://localhost/index.html", true, nullptr},
      // Of our own pages only the connection page: the prompt's page may call host commands.
      {"obrin://localhost/update.html", false, nullptr},
      {"obrin://localhost/index.html?x", false, nullptr},
      {"obrin://other/index.html", false, nullptr},
      {"https://chat.example.org/channels/1", true, nullptr},
      {"https://chat.example.org:443/", true, nullptr},
      {"about:blank", true, nullptr},
      {"http://chat.example.org/", false, "http://chat.example.org/"},            // other scheme
      {"https://chat.example.org:8443/", false, "https://chat.example.org:8443/"},  // other port
      {"https://example.org/page?q=1#x", false, "https://example.org/page?q=1#x"},
      {"mailto:someone@example.org", false, "mailto:someone@example.org"},
      {"data:text/html,<b>hi</b>", false, nullptr},
      {"file:///etc/passwd", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"not a url", false, nullptr},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    EXPECT_EQ(main_window_navigation_allowed(shell, origin("https://chat.example.org/"), c.address), c.allowed)
        << c.address;
    if (c.handed_out)
      EXPECT_EQ(shell.read(shell.opened), std::vector<std::string>{c.handed_out}) << c.address;
    else
      EXPECT_TRUE(shell.read(shell.opened).empty()) << c.address;
  }
}

TEST(MainWindowNavigation, OpaqueServerOriginNeverMatches) {
  FakeShell shell;
  EXPECT_FALSE(main_window_navigation_allowed(shell, origin("custom:chat"), "custom:chat"));
}

TEST(MainWindowPermissions, GrantsMediaAndNotificationsOnlyToTheChatServersPagesAskedByTheChatItself) {
  const auto server = origin("https://chat.example.org/");
  const Result<std::string> chat_page = std::string("https://chat.example.org/channels/1");
  const Result<std::string> other_page = std::string("https://example.org/");
  const Result<std::string> unknown_page = fail("no address");
  const std::optional<std::string> not_told;
  const struct {
    const char* name;
    const Result<std::string>& page;
    std::optional<std::string> frame;
    PermissionAnswer answer;
  } cases[] = {
      {"the chat's page, frame unknown", chat_page, not_told, PermissionAnswer::allow},
      {"the chat's page, the chat's frame", chat_page, std::string("https://chat.example.org/call"), PermissionAnswer::allow},
      {"a frame of another origin in the chat", chat_page, std::string("https://other.example/player"),
       PermissionAnswer::use_default},
      {"a frame of another port", chat_page, std::string("https://chat.example.org:8443/"), PermissionAnswer::use_default},
      {"a frame with an unreadable address", chat_page, std::string("not an address"), PermissionAnswer::use_default},
      {"the chat's frame on another page", other_page, std::string("https://chat.example.org/"),
       PermissionAnswer::use_default},
      {"another page", other_page, not_told, PermissionAnswer::use_default},
      {"no page known", unknown_page, not_told, PermissionAnswer::use_default},
  };
  for (auto kind : {PermissionKind::microphone, PermissionKind::camera, PermissionKind::notifications,
                    PermissionKind::clipboard_read, PermissionKind::media_device_list})
    for (const auto& c : cases)
      EXPECT_EQ(main_window_permission_answer(kind, c.page, c.frame, server), c.answer) << c.name;
  for (auto kind : {PermissionKind::geolocation, PermissionKind::other})
    EXPECT_EQ(main_window_permission_answer(kind, chat_page, std::string("https://chat.example.org/"), server),
              PermissionAnswer::use_default);
}

TEST(MainWindowAuthentication, AskedOnlyForTheChatServersOwnTopDocument) {
  const auto server = origin("https://chat.example.org/");
  const struct {
    const char* address;
    bool top_document, asked;
  } cases[] = {
      {"https://chat.example.org/login", true, true},
      {"https://chat.example.org/login", false, false},
      {"https://other.example/", true, false},
      {"http://chat.example.org/login", true, false},
      {"https://chat.example.org:8443/", true, false},
      {"garbage", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(main_window_authentication_allowed(server, c.address, c.top_document), c.asked)
        << c.address << (c.top_document ? " top" : " frame");
}

TEST(MainWindowPageScripts, CarryTheServerAddressTheSiteOriginAndTheBridge) {
  auto server = url::parse_url("HTTPS://Chat.Example.org:443");
  ASSERT_TRUE(server);
  auto scripts = main_window_page_scripts(*server, "https://obrin.app", "/* bridge */");
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], R"(window.__OBRIN_SERVER__ = "https://chat.example.org/";)");
  EXPECT_EQ(scripts[1], R"(window.__OBRIN_SITE__ = "https://obrin.app";)");
  EXPECT_EQ(scripts[2], "/* bridge */");
}

TEST(SiteOrigin, IsTheOriginOfTheUpdateAddress) {
  struct Case {
    const char* update_url;
    const char* site;
  };
  const Case cases[] = {
      {"https://obrin.app/download/latest.json", "https://obrin.app"},
      {"https://obrin.app:443/download/latest.json", "https://obrin.app"},
      {"http://127.0.0.1:47811/download/latest.json", "http://127.0.0.1:47811"},
      {"https://OBRIN.app:8443/x", "https://obrin.app:8443"},
      {"custom:thing", "null"},
      {"", ""},
      {"not a url", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_origin_text(c.update_url), c.site) << c.update_url;
}

}  // namespace
}  // namespace obrin::shell
