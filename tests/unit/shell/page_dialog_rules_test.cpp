/*
 * Tests two yes-or-no rules of the chat window: whether a page's print request is allowed and
 * whether an authentication challenge is answered. Each table row is turned into a request, and
 * the rule gets it along with the chat's origin; the second rule also gets the connection page's
 * address. The tests keep no state between rows, so a row's place in its table does not matter.
 */
#include "shell/page_dialog_rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace obrin::shell {
namespace {

using std::chrono::milliseconds;

const url::Origin CHAT = url::origin_of(*url::parse_url("https://chat.example.org/"));
const char* CONNECTION_PAGE = "obrin://localhost/index.html";

TEST(PrintRule, OnlyTheChatsTopDocumentAskingDuringTheUsersAction) {
  struct Case {
    const char* name;
    const char* top_document;
    std::optional<milliseconds> asked_before;  // none: the top document did not ask
    bool allowed;
  };
  // The ask must come before the request and not long before: 1500 ms passes, 2500 ms does not,
  // and minus 100 ms, an ask later than the request, is refused as well.
  const Case cases[] = {
      {"the chat asked just now", "https://chat.example.org/channels/1", milliseconds(0), true},
      {"the chat asked a moment ago", "https://chat.example.org/", milliseconds(1500), true},
      {"a frame asked (the top document did not)", "https://chat.example.org/", std::nullopt, false},
      {"the ask is stale", "https://chat.example.org/", milliseconds(2500), false},
      {"the ask comes after the request", "https://chat.example.org/", milliseconds(-100), false},
      {"another site's page is shown", "https://example.org/", milliseconds(0), false},
      {"the chat's host under another scheme", "http://chat.example.org/", milliseconds(0), false},
      {"the connection page", CONNECTION_PAGE, milliseconds(0), false},
      {"nothing committed yet", "", milliseconds(0), false},
  };
  for (const auto& c : cases) {
    PrintRequest request;
    request.top_document = c.top_document;
    // Without a value the field keeps its default, which stands for a top document that did not
    // ask.
    if (c.asked_before) request.top_document_asked_at = request.at - *c.asked_before;
    EXPECT_EQ(print_allowed(request, CHAT), c.allowed) << c.name;
  }
}

TEST(AuthenticationRule, OnlyTheChatsOwnServerWhileTheChatIsShown) {
  struct Case {
    const char* name;
    const char* challenge;
    const char* top_document;
    bool for_proxy;
    bool answered;
    // No value must not count as false: the first row gives none and is answered, while the chat's
    // server with false is refused.
    std::optional<bool> for_top_document = std::nullopt;  // where the engine tells (Windows)
  };
  // A proxy has an origin of its own, so for a proxy the page on show decides. For a server both
  // count, and loading the top document does not make up for another origin.
  const Case cases[] = {
      {"the chat's server, in the chat", "https://chat.example.org", "https://chat.example.org/c/1", false, true},
      {"the chat page itself while it loads", "https://chat.example.org", CONNECTION_PAGE, false, true},
      {"a frame's own server", "https://evil.example", "https://chat.example.org/", false, false},
      {"the chat's host on another port", "https://chat.example.org:8443", "https://chat.example.org/", false, false},
      {"the chat's host under another scheme", "http://chat.example.org", "https://chat.example.org/", false, false},
      {"another page is shown", "https://chat.example.org", "https://example.org/", false, false},
      {"about:blank is shown", "https://chat.example.org", "about:blank", false, false},
      {"another of our pages", "https://chat.example.org", "obrin://localhost/update.html", false, false},
      {"no origin given", "", "https://chat.example.org/", false, false},
      {"the user's proxy, in the chat", "http://proxy.lan:3128", "https://chat.example.org/", true, true},
      {"the user's proxy, elsewhere", "http://proxy.lan:3128", "https://example.org/", true, false},
      {"the chat's server loading the top document", "https://chat.example.org", "https://chat.example.org/login",
       false, true, true},
      {"the chat's server for a frame or a resource", "https://chat.example.org", "https://chat.example.org/login",
       false, false, false},
      {"another server loading the top document", "https://other.example", "https://chat.example.org/", false, false,
       true},
  };
  for (const auto& c : cases) {
    AuthenticationRequest request{c.challenge, c.top_document, c.for_proxy, c.for_top_document};
    EXPECT_EQ(authentication_answered(request, CHAT, CONNECTION_PAGE), c.answered) << c.name;
  }
}

}  // namespace
}  // namespace obrin::shell
