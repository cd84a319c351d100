/*
 * Tests which addresses the chat window may load, which ones go to the desktop's browser, what
 * permissions the chat gets and which scripts its pages start with. The navigation and new-window
 * tests build a PageRequest, pass it with a FakeShell and an ExternalOpenGate to the function
 * under test, and read shell.opened to see what was handed out. The gate carries state from call
 * to call, so the navigation tables make a new one for each row, while the new-window test keeps
 * one and depends on its order. One test goes through the policies of a window that
 * create_main_window made.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/unread.h"
#include "support/fake_shell.h"

namespace obrin::shell {
namespace {

using test_support::FakeShell;

// The parse result is used without a check, so the address must be one that parses.
url::Origin origin(const char* address) { return url::origin_of(*url::parse_url(address)); }

// A request that the user's click in the top document started.
PageRequest clicked(const char* address) {
  // Each request made here carries input number 1, timed at the request itself. Two of them on one
  // gate therefore count as the same click, which the new-window test relies on.
  PageRequest request(address);
  request.user_gesture = true;
  request.latest_input = {1, request.at, /*in_top_document=*/true, "https://chat.example.org"};
  return request;
}

// The server uses https on its default port, so :443 in an address is the same origin, while http
// or port 8443 is another one and goes to the browser. File, data and javascript addresses are
// refused without being handed out.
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
      {"http://chat.example.org/", false, "http://chat.example.org/"},              // other scheme
      {"https://chat.example.org:8443/", false, "https://chat.example.org:8443/"},  // other port
      {"https://example.org/page?q=1#x", false, "https://example.org/page?q=1#x"},
      {"mailto:someone@example.org", false, "mailto:someone@example.org"},
      {"data:text/html,<b>hi</b>", false, nullptr},
      {"file:///etc/passwd", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"not a url", false, nullptr},
  };
  for (const auto& c : cases) {
    // A click opens one address at most, and all rows use the same input number, so a shared gate
    // would hold back the later hand-outs.
    FakeShell shell;
    ExternalOpenGate gate;
    EXPECT_EQ(main_window_navigation_allowed(shell, gate, origin("https://chat.example.org/"), clicked(c.address)),
              c.allowed)
        << c.address;
    if (c.handed_out)
      EXPECT_EQ(shell.read(shell.opened), std::vector<std::string>{c.handed_out}) << c.address;
    else
      EXPECT_TRUE(shell.read(shell.opened).empty()) << c.address;
  }
}

// An address such as custom:chat has an opaque origin, whose text form is "null". The request
// repeats the server's address exactly and is still refused, so equal text must not be enough.
TEST(MainWindowNavigation, OpaqueServerOriginNeverMatches) {
  FakeShell shell;
  ExternalOpenGate gate;
  EXPECT_FALSE(main_window_navigation_allowed(shell, gate, origin("custom:chat"), clicked("custom:chat")));
}

// With a gesture, the document that got the input decides: the top document or a frame of the
// chat's origin may move the window, a frame of another origin may not, even to an otherwise
// allowed address.
TEST(MainWindowNavigation, AMoveThatAUsersActionInAFrameStartedIsRefused) {
  struct Case {
    const char* name;
    const char* address;
    bool gesture;
    bool input_in_top_document;
    const char* input_origin;  // of the document the input reached
    bool allowed;
    bool handed_out;
  };
  const char* chat = "https://chat.example.org";
  const char* evil = "https://evil.example";
  // Refused and handed out are separate results: a foreign frame's click to about:blank gives
  // neither a move nor an opening, while its click to another site is refused in the window but
  // opens once in the browser.
  const Case cases[] = {
      {"the chat's own link", "https://chat.example.org/c/2", true, true, chat, true, false},
      {"the chat's own script", "https://chat.example.org/c/2", false, false, "", true, false},
      {"a frame's click sends the page away", "about:blank", true, false, evil, false, false},
      {"a frame's click moves the chat", "https://chat.example.org/logout", true, false, evil, false, false},
      {"a click that no document reported", "about:blank", true, false, "", false, false},
      {"a frame's click back to the connection page", "obrin://localhost/index.html", true, false, evil, false, false},
      {"the host's own reload", "obrin://localhost/index.html", false, false, "", true, false},
      {"a click in the chat's own frame", "https://chat.example.org/c/3", true, false, chat, true, false},
      {"a click in a frame of the chat's host on another port", "about:blank", true, false,
       "https://chat.example.org:8443", false, false},
      {"the chat itself to about:blank", "about:blank", true, true, chat, true, false},
      {"our connection page's own click", "https://chat.example.org/", true, true, "null", true, false},
      // another site is never shown in the window; the browser gets the click's one address
      {"a frame's click on a link to another site", "https://example.org/", true, false, evil, false, true},
      {"another site without any click", "https://example.org/", false, false, "", false, false},
      {"the chat's link to another site", "https://example.org/", true, true, chat, false, true},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    ExternalOpenGate gate;
    PageRequest request(c.address);
    request.user_gesture = c.gesture;
    // The input has the request's own time, so it is fresh in every row, with or without a
    // gesture.
    request.latest_input = {3, request.at, c.input_in_top_document, c.input_origin};
    EXPECT_EQ(main_window_navigation_allowed(shell, gate, origin("https://chat.example.org/"), request), c.allowed)
        << c.name;
    EXPECT_EQ(shell.read(shell.opened).size(), c.handed_out ? 1u : 0u) << c.name;
  }
}

// Without the user's input, only the engine's word on who started the move tells a frame's move
// from the chat's own.
TEST(MainWindowNavigation, AMoveThatAnotherOriginsDocumentStartedIsRefusedWhileTheChatIsShown) {
  struct Case {
    const char* name;
    const char* address;
    const char* top_document;
    std::optional<bool> by_another_origin;
    bool allowed;
  };
  // The same true is refused over the chat but allowed over the connection page, because the step
  // from that page to the server crosses origins by nature. Refusing it there would stop the chat
  // from loading.
  const Case cases[] = {
      {"a frame of another site moves the chat by itself", "https://chat.example.org/logout",
       "https://chat.example.org/", true, false},
      {"the chat's own script", "https://chat.example.org/c/2", "https://chat.example.org/", false, true},
      {"the engine does not say", "https://chat.example.org/c/2", "https://chat.example.org/", std::nullopt, true},
      {"the connection page moves on to the chat", "https://chat.example.org/", "obrin://localhost/index.html", true,
       true},
      {"before any page", "https://chat.example.org/", "", true, true},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    ExternalOpenGate gate;
    PageRequest request(c.address);
    request.top_document = c.top_document;
    request.started_by_another_origin = c.by_another_origin;
    EXPECT_EQ(main_window_navigation_allowed(shell, gate, origin("https://chat.example.org/"), request), c.allowed)
        << c.name;
  }
}

TEST(MainWindowNewWindow, OpensTheBrowserOncePerUserActionAndTrustsOnlyTheChatsAnnouncements) {
  const auto chat = origin("https://chat.example.org/");
  FakeShell shell;
  // One gate serves the whole test, so each step depends on the clicks spent before it: input 1
  // opens the mail address, input 2 opens the hand-off.
  ExternalOpenGate gate;

  main_window_new_window(shell, gate, chat, "https://example.org/no-click");
  EXPECT_TRUE(shell.read(shell.opened).empty()) << "nobody clicked";

  // A refused scheme does not spend the click.
  main_window_new_window(shell, gate, chat, clicked("file:///etc/passwd"));
  // The attach parameter would name a local file for the mail program, so it is dropped and only
  // the subject is passed on.
  main_window_new_window(shell, gate, chat, clicked("mailto:a@example.org?attach=/etc/passwd&subject=Hi"));
  main_window_new_window(shell, gate, chat, clicked("https://example.org/second-on-one-click"));
  EXPECT_EQ(shell.read(shell.opened), std::vector<std::string>{"mailto:a@example.org?subject=Hi"});

  // The sign-in hand-off: announced by the chat's top document during a click, opened later.
  PageRequest hand_off("https://obrin.app/ideas#login=code");
  hand_off.latest_input = {2, hand_off.at, true, "https://chat.example.org"};
  // The announced address has no fragment while the request carries one. They still match, and the
  // browser gets the request's full address, login part included.
  hand_off.open_intent = OpenIntent{"https://obrin.app/ideas", 2, hand_off.at};
  hand_off.top_document = "https://example.org/";  // not the chat: its word counts for nothing
  // Only top_document differs between the two calls. The refused one must leave input 2 unspent,
  // or the second could not open.
  main_window_new_window(shell, gate, chat, hand_off);
  EXPECT_EQ(shell.read(shell.opened).size(), 1u);
  hand_off.top_document = "https://chat.example.org/c/1";
  main_window_new_window(shell, gate, chat, hand_off);
  EXPECT_EQ(shell.read(shell.opened).back(), "https://obrin.app/ideas#login=code");
}

// A chat file link is fetched first: when its server answers with a page, the browser gets it for
// the click that asked, even if the user clicked another link while the answer was on its way.
TEST(MainWindowNewWindow, AChatLinkThatTurnsOutAPageOpensForItsOwnClickHoweverLateItsAnswer) {
  auto shell = std::make_shared<FakeShell>();
  AppHandle app{shell, AppIdentity{}};
  ASSERT_TRUE(create_main_window(app, *shell, std::make_shared<UnreadMark>("OBRIN"), shell,
                                 *url::parse_url("https://chat.example.org/"), "", true));
  auto window = shell->read(shell->created).at(0);
  window->url = "https://chat.example.org/channel";
  // Holds each probe in file_probes until the test runs its callback, so the test chooses when and
  // in what order the answers arrive.
  window->holds_file_probes = true;
  // Each click gets its own input number, since clicked() alone would give them all number 1 and
  // the gate would take them for one action.
  auto click = [](const char* address, std::uint64_t input) {
    PageRequest request = clicked(address);
    request.latest_input.serial = input;
    request.top_document = "https://chat.example.org/channel";
    return request;
  };

  window->spec.new_window_policy(click("https://chat.example.org/uploads/notes", 1));
  ASSERT_EQ(window->file_probes.size(), 1u);
  // The link to the chat's own server waits as a probe; this one, to another host, needs none and
  // opens at once.
  window->spec.new_window_policy(click("https://elsewhere.example/", 2));
  EXPECT_EQ(shell->read(shell->opened), std::vector<std::string>{"https://elsewhere.example/"});

  // Answers click 1 after click 2 has opened its address. A gate that accepted only the newest
  // input number would refuse this one.
  window->file_probes.at(0).second();  // the chat's server answered with a page
  EXPECT_EQ(shell->read(shell->opened),
            (std::vector<std::string>{"https://elsewhere.example/", "https://chat.example.org/uploads/notes"}));

  // A second link on one click still opens nothing more.
  window->spec.new_window_policy(click("https://chat.example.org/uploads/a", 3));
  window->spec.new_window_policy(click("https://chat.example.org/uploads/b", 3));
  // One probe from the first step and two from input 3. The answers come in reverse, b before a,
  // and only one of them adds an opening: two before, three after.
  ASSERT_EQ(window->file_probes.size(), 3u);
  window->file_probes.at(2).second();
  window->file_probes.at(1).second();
  EXPECT_EQ(shell->read(shell->opened).size(), 3u);

  // Files saved by their clicks take nothing of the browser's few a minute.
  for (std::uint64_t input = 4; input <= 9; ++input)
    window->spec.new_window_policy(click("https://chat.example.org/uploads/picture.png", input));
  // Three addresses are open so far. Had the six files, inputs 4 to 9, counted too, this would be
  // the tenth opening instead of the fourth.
  window->spec.new_window_policy(click("https://elsewhere.example/after-the-files", 10));
  EXPECT_EQ(shell->read(shell->opened).back(), "https://elsewhere.example/after-the-files");
  window->forget_handlers();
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
    // No value means the engine did not name the asking frame, and then the page's address alone
    // decides; a named frame must match the server as well.
    std::optional<std::string> frame;
    PermissionAnswer answer;
  } cases[] = {
      {"the chat's page, frame unknown", chat_page, not_told, PermissionAnswer::allow},
      {"the chat's page, the chat's frame", chat_page, std::string("https://chat.example.org/call"),
       PermissionAnswer::allow},
      {"a frame of another origin in the chat", chat_page, std::string("https://other.example/player"),
       PermissionAnswer::use_default},
      {"a frame of another port", chat_page, std::string("https://chat.example.org:8443/"),
       PermissionAnswer::use_default},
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
  // The page and frame are the ones allowed above, so the kind alone brings the default answer.
  for (auto kind : {PermissionKind::geolocation, PermissionKind::other})
    EXPECT_EQ(main_window_permission_answer(kind, chat_page, std::string("https://chat.example.org/"), server),
              PermissionAnswer::use_default);
}

TEST(MainWindowPageScripts, CarryTheServerAddressTheSiteOriginAndTheBridge) {
  // Upper case and the default port are there to be normalised: the first script must carry the
  // lower-case address without :443 and with a closing slash.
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
  // An address that parses but has an opaque origin gives the text "null", while one that does not
  // parse gives an empty string. The default port is dropped, other ports stay, and the host is
  // lower-cased.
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
