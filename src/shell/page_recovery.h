// A chat page that crashes or cannot load comes back by itself: the main window goes back to the
// connection page, which waits for the server and moves on to the chat, as "Перезагрузить" does.
// A page that keeps failing stops on a page of ours that says so, with "Повторить", instead of
// going round without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/app.h"
#include "platform/page_events.h"
#include "platform/shell.h"
#include "url/url.h"

namespace obrin::shell {

using TroubleClock = std::chrono::steady_clock;

inline constexpr std::size_t PAGE_TROUBLES_BEFORE_GIVING_UP = 3;
inline constexpr std::chrono::seconds PAGE_TROUBLE_SPAN{120};
inline constexpr const char* TROUBLE_PAGE_ASSET = "trouble.html";

// The address of the connection page, as the new main window reported it; the reload and the
// recovery go back there.
struct SplashUrl {
  std::string url;
};

enum class RecoveryStep { reconnect, give_up };

// When one kind of trouble came, within the latest PAGE_TROUBLE_SPAN.
struct TroubleHistory {
  std::vector<TroubleClock::time_point> times;
};

// Counts a trouble that came at now: the third within the span gives up, and the count starts
// over, so that "Повторить" on the page that says so gets the same chances again.
RecoveryStep next_recovery_step(TroubleHistory& history, TroubleClock::time_point now);

enum class PageTrouble { crashed, unreachable };

// The address of our page that tells of a trouble the window gave up on.
std::string trouble_page_url(PageTrouble trouble);

// Whether a failed top-level load is the chat's own, which comes back through the connection
// page: an address of the chat server that found no answer or whose certificate was refused.
// Cancelled and policy-stopped loads are not failures of the chat.
bool load_failure_comes_back(const PageLoadFailure& failure, const url::Origin& server_origin);

// The page that says the chat server's certificate was refused, naming the server and why.
std::string certificate_trouble_page_url(const url::Url& server, CertificateProblem problem);

// What the main window's hooks keep between troubles (event-loop thread).
struct PageRecovery {
  TroubleHistory crashes;
  TroubleHistory failed_loads;
  // The trouble page the host itself is opening; the navigation policy lets it in once, so that
  // no page can send the window there.
  std::string opening;
};

// The page's web process ended: back to the connection page, or the trouble page.
void recover_from_page_end(const AppHandle& app, PageRecovery& recovery, TroubleClock::time_point now);

// A top-level load failed: true when the window was sent back (no engine error page shown).
bool recover_from_load_failure(const AppHandle& app, PageRecovery& recovery, const url::Origin& server_origin,
                               const PageLoadFailure& failure, TroubleClock::time_point now);

// A page committed in the main window. The connection page's probe cannot tell a refused
// certificate from a server that is not there, so for an https chat server the program asks for
// the certificate itself; a refused one takes the window, still on the connection page, to the
// page that says why. Nothing lets the user past it.
void check_chat_certificate(const AppHandle& app, WindowShell& window_shell,
                            const std::shared_ptr<PageRecovery>& recovery, const url::Url& server,
                            const std::string& committed_url);

// The navigation policy's question: the host is opening this trouble page (asked once).
bool take_trouble_page_opening(PageRecovery& recovery, const std::string& address);

}  // namespace obrin::shell
