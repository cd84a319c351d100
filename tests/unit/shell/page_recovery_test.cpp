// The main window's way back from a crashed or unloadable chat page, and its keys: the counting
// rule, which failed loads come back, what the window is told to do, and the key table.
#include "shell/page_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/main_window_keys.h"
#include "support/fake_app.h"
#include "support/fake_shell.h"

namespace obrin::shell {
namespace {

using namespace std::chrono_literals;
using test_support::FakeBackend;

constexpr const char* SPLASH = "obrin://localhost/index.html";

TroubleClock::time_point at(std::chrono::milliseconds since_start) {
  return TroubleClock::time_point{} + 1h + since_start;
}

// A trouble counts while it is less than two minutes old. The one being reported is counted too,
// and giving up empties the history.
TEST(PageRecovery, TheThirdTroubleWithinTwoMinutesGivesUpAndTheCountStartsOver) {
  constexpr auto R = RecoveryStep::reconnect;
  constexpr auto G = RecoveryStep::give_up;
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> times;
    std::vector<RecoveryStep> steps;
  };
  // With 0s, 50s, 130s, 140s the first is out of the span by 130s, which leaves two and a
  // reconnect; at 140s the ones from 50s, 130s and 140s make three, so it gives up. At exactly
  // 120s a trouble from 0s no longer counts, while at 119999 ms it does.
  const Case cases[] = {
      {"three in a row", {0s, 10s, 20s}, {R, R, G}},
      {"the third just inside the span", {0s, 60s, 119999ms}, {R, R, G}},
      {"the first just out of the span", {0s, 60s, 120s}, {R, R, R}},
      {"spread out", {0s, 70s, 140s, 210s}, {R, R, R, R}},
      {"the first dropped, the next three close", {0s, 50s, 130s, 140s}, {R, R, R, G}},
      {"after giving up, three more chances", {0s, 1s, 2s, 3s, 4s, 5s}, {R, R, G, R, R, G}},
      {"the same moment", {5s, 5s, 5s}, {R, R, G}},
  };
  for (const auto& c : cases) {
    TroubleHistory history;
    std::vector<RecoveryStep> steps;
    for (auto time : c.times) steps.push_back(next_recovery_step(history, at(time)));
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

// Origin and kind must both fit: scheme, host and port are compared with the server's, and path,
// query and fragment are ignored.
TEST(PageRecovery, OnlyTheChatServersLoadsThatFoundNoServerOrARefusedCertificateComeBack) {
  const auto server = url::origin_of(*url::parse_url("https://chat.example.org/"));
  struct Case {
    const char* address;
    LoadFailureKind kind;
    bool comes_back;
  };
  // A cancelled load has been replaced by another, so going back would break off the one that took
  // its place. The empty address has no origin to compare and is left alone.
  const Case cases[] = {
      {"https://chat.example.org/", LoadFailureKind::no_answer, true},
      {"https://chat.example.org/channels/1?x#y", LoadFailureKind::no_answer, true},
      {"https://chat.example.org/", LoadFailureKind::cancelled, false},          // another load took its place
      {"https://chat.example.org/", LoadFailureKind::stopped_by_policy, false},  // a download, a refusal of ours
      {"https://chat.example.org/", LoadFailureKind::certificate, true},
      {"https://example.org/", LoadFailureKind::certificate, false},
      {"http://chat.example.org/", LoadFailureKind::no_answer, false},
      {"https://chat.example.org:8443/", LoadFailureKind::no_answer, false},
      {"https://example.org/", LoadFailureKind::no_answer, false},
      {"obrin://localhost/index.html", LoadFailureKind::no_answer, false},
      {"", LoadFailureKind::no_answer, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_failure_comes_back(PageLoadFailure{c.address, c.kind}, server), c.comes_back) << c.address;
}

// Gives each test a new backend, app and recovery state, as googletest builds the fixture anew for
// every TEST_F; counts from one test cannot reach the next.
struct PageRecoveryTest : ::testing::Test {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app{backend, AppIdentity{}};
  PageRecovery recovery;
  // A plain http server, so no certificate case arises from it; the certificate test makes its own
  // https origin.
  const url::Origin server = url::origin_of(*url::parse_url("http://127.0.0.1:47810/"));

  PageRecoveryTest() {
    // Fixes the window as hidden; a recovery that showed it would then add a call to the list the
    // tests compare.
    backend->main_window->fixed_visibility = false;
    // Recovery takes the connection page's address from the app, so it must be managed before the
    // first trouble.
    app.manage(std::make_shared<SplashUrl>(SplashUrl{SPLASH}));
  }
  std::vector<std::string> calls() const { return backend->main_window->calls(); }
};

TEST_F(PageRecoveryTest, AnEndedPageGoesBackToTheConnectionPageWithoutShowingTheWindowAndStopsOnOurPageAtTheThird) {
  recover_from_page_end(app, recovery, at(0s));
  recover_from_page_end(app, recovery, at(5s));
  EXPECT_EQ(calls(), (std::vector<std::string>{std::string("navigate ") + SPLASH, std::string("navigate ") + SPLASH}));
  // The third end within ten seconds: the history gives up, and the window goes to the trouble
  // page instead of a third try.
  recover_from_page_end(app, recovery, at(10s));
  EXPECT_EQ(calls().back(), "navigate obrin://localhost/trouble.html?crashed");
  EXPECT_EQ(calls().size(), 3u) << "a hidden window stays hidden";
}

TEST_F(PageRecoveryTest, AFailedLoadOfTheChatComesBackWithoutTheEnginesPageAndOthersAreLeftAlone) {
  // Neither of these two may enter the history. If they did, the failure at 1s would be the third
  // trouble and would already lead to the trouble page.
  EXPECT_FALSE(
      recover_from_load_failure(app, recovery, server, {"https://example.org/", LoadFailureKind::no_answer}, at(0s)));
  EXPECT_FALSE(recover_from_load_failure(app, recovery, server, {"http://127.0.0.1:47810/", LoadFailureKind::cancelled},
                                         at(0s)));
  EXPECT_TRUE(calls().empty());
  // True tells the caller that the failure was taken care of, so the engine's own error page is
  // not wanted.
  for (auto time : {1s, 2s})
    EXPECT_TRUE(recover_from_load_failure(app, recovery, server,
                                          {"http://127.0.0.1:47810/", LoadFailureKind::no_answer}, at(time)));
  EXPECT_EQ(calls(), (std::vector<std::string>{std::string("navigate ") + SPLASH, std::string("navigate ") + SPLASH}));
  // A server that answers the connection page's probe but never the page would go round without end.
  EXPECT_TRUE(recover_from_load_failure(app, recovery, server, {"http://127.0.0.1:47810/a", LoadFailureKind::no_answer},
                                        at(3s)));
  EXPECT_EQ(calls().back(), "navigate obrin://localhost/trouble.html?unreachable");
  // Crashes and failed loads are counted apart.
  recover_from_page_end(app, recovery, at(4s));
  EXPECT_EQ(calls().back(), std::string("navigate ") + SPLASH);
}

// Where the engine says why it refused the chat server's certificate, the window goes straight to
// the page that names the server and the reason, and only that page is let in; a refusal without
// a reason, or of another server, takes the usual roads.
TEST_F(PageRecoveryTest, ARefusedCertificateWithItsReasonGoesStraightToThePageThatSaysSo) {
  const auto https_server = url::origin_of(*url::parse_url("https://chat.example.org/"));
  auto refused = [](const char* address, std::optional<CertificateProblem> problem) {
    PageLoadFailure failure{address, LoadFailureKind::certificate};
    failure.certificate_problem = problem;
    return failure;
  };
  // A reason does not help a refusal from another server: the result is false and the window stays
  // where it is.
  EXPECT_FALSE(recover_from_load_failure(app, recovery, https_server,
                                         refused("https://other.example.org/", CertificateProblem::expired), at(0s)));
  EXPECT_TRUE(calls().empty());
  // This is the first trouble with the chat server, and the trouble page opens at once, with no
  // reconnects before it. The page gets the reason and the host in its query; the path /app is
  // left out.
  EXPECT_TRUE(recover_from_load_failure(
      app, recovery, https_server, refused("https://chat.example.org/app", CertificateProblem::wrong_name), at(1s)));
  const std::string page = "obrin://localhost/trouble.html?certificate=wrong-name&host=chat.example.org";
  EXPECT_EQ(calls(), (std::vector<std::string>{"navigate " + page}));
  EXPECT_TRUE(take_trouble_page_opening(recovery, page));
  EXPECT_TRUE(recover_from_load_failure(app, recovery, https_server, refused("https://chat.example.org/", std::nullopt),
                                        at(2s)));
  EXPECT_EQ(calls().back(), std::string("navigate ") + SPLASH) << "no reason told: the connection page asks for it";
}

TEST_F(PageRecoveryTest, OnlyTheTroublePageTheHostOpensIsLetInAndOnlyOnce) {
  const std::string crashed = trouble_page_url(PageTrouble::crashed);
  EXPECT_FALSE(take_trouble_page_opening(recovery, crashed)) << "a page cannot send the window there";
  // The third end opens the crashed page and leaves one opening of exactly that address to be
  // taken.
  for (auto time : {0s, 1s, 2s}) recover_from_page_end(app, recovery, at(time));
  // Asking for a different trouble page fails and must not use the opening up, or the next check
  // would fail.
  EXPECT_FALSE(take_trouble_page_opening(recovery, trouble_page_url(PageTrouble::unreachable)));
  EXPECT_TRUE(take_trouble_page_opening(recovery, crashed));
  EXPECT_FALSE(take_trouble_page_opening(recovery, crashed));
}

// The main window as made: its hooks and its navigation policy together.
TEST(MainWindowRecovery, TheWindowsHooksGoBackAndItsPolicyLetsInOnlyTheTroublePageTheHostOpens) {
  auto shell = std::make_shared<test_support::FakeShell>();
  AppHandle app{shell, AppIdentity{}};
  auto made = create_main_window(app, *shell, std::make_shared<UnreadMark>("OBRIN"), shell,
                                 *url::parse_url("http://127.0.0.1:47810/"), "", true);
  ASSERT_TRUE(made);
  auto window = shell->read(shell->created).at(0);
  const WindowSpec& spec = window->spec;
  // An empty hook would throw when called below, so all four are checked first.
  ASSERT_TRUE(spec.page_process_ended && spec.page_load_failed && spec.key_pressed && spec.navigation_policy);
  const std::string crashed = trouble_page_url(PageTrouble::crashed);
  EXPECT_FALSE(spec.navigation_policy(crashed));
  EXPECT_FALSE(spec.page_load_failed({"https://example.org/", LoadFailureKind::no_answer}));
  EXPECT_TRUE(spec.page_load_failed({"http://127.0.0.1:47810/", LoadFailureKind::no_answer}));
  // Two ends reconnect and the third gives up, which with the failed load's reconnect makes four
  // navigations. Were crashes and failed loads counted together, the second end would already open
  // the trouble page.
  for (int i = 0; i < 3; ++i) spec.page_process_ended();
  EXPECT_EQ(window->calls(),
            (std::vector<std::string>{std::string("navigate ") + SPLASH, std::string("navigate ") + SPLASH,
                                      std::string("navigate ") + SPLASH, "navigate " + crashed}));
  // The navigation the host began has to pass the policy, which lets it in once; the same address
  // asked for again is refused, while the connection page stays allowed.
  EXPECT_TRUE(spec.navigation_policy(crashed));
  EXPECT_FALSE(spec.navigation_policy(crashed));
  EXPECT_TRUE(spec.navigation_policy(SPLASH)) << "its \"Повторить\"";
  window->forget_handlers();
}

// For an https chat server the connection page is not the only one to look: a refused
// certificate takes the window to the page that names the server and why, once the host opens it.
TEST(MainWindowRecovery, ARefusedCertificateOfTheChatServerIsSaidOnThePageThatNamesIt) {
  struct Case {
    const char* what;
    const char* server;
    std::optional<CertificateProblem> answer;
    const char* committed;
    bool window_moved_on;
    const char* checked;  // the address asked, if any
    const char* shown;    // the page the window is sent to, if any
  };
  // The check starts when the connection page is committed and the server uses https; the last two
  // rows break one condition each, so nothing is asked even though an answer is prepared. The host
  // in the query carries port 8443 but not the path, while the check gets the full address.
  const Case cases[] = {
      {"expired", "https://chat.example.org/", CertificateProblem::expired, SPLASH, false, "https://chat.example.org/",
       "obrin://localhost/trouble.html?certificate=expired&host=chat.example.org"},
      {"a port of its own", "https://chat.example.org:8443/app", CertificateProblem::wrong_name, SPLASH, false,
       "https://chat.example.org:8443/app",
       "obrin://localhost/trouble.html?certificate=wrong-name&host=chat.example.org:8443"},
      {"accepted", "https://chat.example.org/", std::nullopt, SPLASH, false, "https://chat.example.org/", nullptr},
      {"the chat came meanwhile", "https://chat.example.org/", CertificateProblem::untrusted_issuer, SPLASH, true,
       "https://chat.example.org/", nullptr},
      {"the chat page itself committed", "https://chat.example.org/", CertificateProblem::expired,
       "https://chat.example.org/", false, nullptr, nullptr},
      {"no certificate over http", "http://chat.example.org/", CertificateProblem::expired, SPLASH, false, nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    auto shell = std::make_shared<test_support::FakeShell>();
    shell->certificate_answer = c.answer;
    AppHandle app{shell, AppIdentity{}};
    ASSERT_TRUE(create_main_window(app, *shell, std::make_shared<UnreadMark>("OBRIN"), shell, *url::parse_url(c.server),
                                   "", true))
        << c.what;
    auto window = shell->read(shell->created).at(0);
    // Drops what creating the window may have recorded, so that calls() below holds only the
    // result of the commit.
    window->clear_calls();
    // Puts the window on the chat although the commit reported is the connection page's. A late
    // answer must not take the user away from a chat that has come up.
    if (c.window_moved_on) window->url = c.server;
    window->spec.page_committed(c.committed);
    EXPECT_EQ(shell->read(shell->certificates_checked),
              c.checked ? std::vector<std::string>{c.checked} : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(window->calls(),
              c.shown ? std::vector<std::string>{std::string("navigate ") + c.shown} : std::vector<std::string>{})
        << c.what;
    // The host's own opening has to pass the policy too; otherwise the navigation just made would
    // be refused.
    if (c.shown) {
      EXPECT_TRUE(window->spec.navigation_policy(c.shown)) << c.what;
      EXPECT_FALSE(window->spec.navigation_policy(c.shown)) << c.what << ": once";
    }
    window->forget_handlers();
  }
}

TEST(MainWindowKeys, ReloadHideAndQuitWithExactlyTheirModifiersAtTheirTurn) {
  struct Case {
    KeyPress press;
    std::optional<WindowCommand> command;
    // Compared only where a binding is expected, so rows for unbound keys can leave it out.
    KeyTurn turn = KeyTurn::after_page;
  };
  // Modifiers go in the order ctrl, shift, alt, super, so "q" with true, false, false, true is
  // Ctrl+Super+Q.
  auto key = [](const char* name, bool ctrl = false, bool shift = false, bool alt = false, bool super = false) {
    return KeyPress{name, ctrl, shift, alt, super};
  };
  // Reload waits until the page has had the key, while hide and quit come before it, so the page
  // cannot keep the user from them. Modifiers must match exactly: Ctrl+Shift+R reloads as Ctrl+R
  // does, but Ctrl+Shift+W, Ctrl+F5 and Ctrl+Alt+R are not bound.
  const Case cases[] = {
      {key("F5"), WindowCommand::reload, KeyTurn::after_page},
      {key("r", true), WindowCommand::reload, KeyTurn::after_page},
      {key("r", true, true), WindowCommand::reload, KeyTurn::after_page},
      {key("w", true), WindowCommand::hide, KeyTurn::before_page},
      {key("q", true), WindowCommand::quit, KeyTurn::before_page},
      // The page's own keys and keys the program does not use.
      {key("r"), std::nullopt},
      {key("F5", true), std::nullopt},
      {key("F5", false, true), std::nullopt},
      {key("r", true, false, true), std::nullopt},
      {key("q", true, false, false, true), std::nullopt},
      {key("w", true, true), std::nullopt},
      {key("Escape"), std::nullopt},
      {key("f", true), std::nullopt},
      {key("k", true), std::nullopt},
      {key("R", true), std::nullopt},  // the backend names letters in lower case
      {key(""), std::nullopt},
  };
  for (const auto& c : cases) {
    auto binding = main_window_key_binding(c.press);
    const std::string what = c.press.key + (c.press.ctrl ? " ctrl" : "") + (c.press.shift ? " shift" : "") +
                             (c.press.alt ? " alt" : "") + (c.press.super ? " super" : "");
    ASSERT_EQ(binding.has_value(), c.command.has_value()) << what;
    if (!binding) continue;
    EXPECT_EQ(binding->command, *c.command) << what;
    EXPECT_EQ(binding->turn, c.turn) << what;
  }
}

TEST(MainWindowKeys, ABoundKeyActsOnceAtItsOwnTurnAndOtherKeysAreLeftToThePage) {
  auto backend = std::make_shared<FakeBackend>();
  AppHandle app{backend, AppIdentity{}};
  app.manage(std::make_shared<SplashUrl>(SplashUrl{SPLASH}));
  UnreadMark unread("OBRIN");
  auto& window = *backend->main_window;
  const KeyPress f5{"F5"}, ctrl_w{"w", true}, escape{"Escape"};

  // The handler is offered a key at two turns, before and after the page, and returns true at the
  // one turn where it acts.
  EXPECT_FALSE(handle_main_window_key(app, unread, f5, KeyTurn::before_page)) << "the page sees F5 first";
  EXPECT_TRUE(window.calls().empty());
  EXPECT_TRUE(handle_main_window_key(app, unread, f5, KeyTurn::after_page));
  EXPECT_EQ(window.calls().front(), std::string("navigate ") + SPLASH);
  window.clear_calls();

  EXPECT_TRUE(handle_main_window_key(app, unread, ctrl_w, KeyTurn::before_page));
  // Ctrl+W was used at the earlier turn; acting here too would close twice, and calls() would hold
  // two entries.
  EXPECT_FALSE(handle_main_window_key(app, unread, ctrl_w, KeyTurn::after_page));
  EXPECT_EQ(window.calls(), std::vector<std::string>{"close"}) << "the close button's road";
  window.clear_calls();

  for (auto turn : {KeyTurn::before_page, KeyTurn::after_page})
    EXPECT_FALSE(handle_main_window_key(app, unread, escape, turn));
  EXPECT_TRUE(window.calls().empty());
}

}  // namespace
}  // namespace obrin::shell
