#include "shell/page_recovery.h"

#include <algorithm>

#include "platform/shell.h"
#include "shell/main_window.h"

namespace obrin::shell {

RecoveryStep next_recovery_step(TroubleHistory& history, TroubleClock::time_point now) {
  std::erase_if(history.times, [now](TroubleClock::time_point then) { return now - then >= PAGE_TROUBLE_SPAN; });
  history.times.push_back(now);
  if (history.times.size() < PAGE_TROUBLES_BEFORE_GIVING_UP) return RecoveryStep::reconnect;
  history.times.clear();
  return RecoveryStep::give_up;
}

std::string trouble_page_url(PageTrouble trouble) {
  return local_page_url(TROUBLE_PAGE_ASSET) + (trouble == PageTrouble::crashed ? "?crashed" : "?unreachable");
}

bool load_failure_comes_back(const PageLoadFailure& failure, const url::Origin& server_origin) {
  // A refused certificate too: the connection page is Russian and waits, where the engine's
  // error page would be English and stay.
  if (failure.kind != LoadFailureKind::no_answer && failure.kind != LoadFailureKind::certificate) return false;
  auto address = url::parse_url(failure.address);
  return address && url::same_origin(url::origin_of(*address), server_origin);
}

namespace {

void go(const AppHandle& app, PageRecovery& recovery, RecoveryStep step, PageTrouble trouble) {
  auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  if (step == RecoveryStep::give_up) {
    recovery.opening = trouble_page_url(trouble);
    window->navigate(recovery.opening);
    return;
  }
  // The window stays as it was, shown or in the tray: the chat comes back behind it.
  if (auto splash = app.try_state<SplashUrl>()) window->navigate(splash->url);
}

}  // namespace

void recover_from_page_end(const AppHandle& app, PageRecovery& recovery, TroubleClock::time_point now) {
  go(app, recovery, next_recovery_step(recovery.crashes, now), PageTrouble::crashed);
}

bool recover_from_load_failure(const AppHandle& app, PageRecovery& recovery, const url::Origin& server_origin,
                               const PageLoadFailure& failure, TroubleClock::time_point now) {
  if (!load_failure_comes_back(failure, server_origin)) return false;
  go(app, recovery, next_recovery_step(recovery.failed_loads, now), PageTrouble::unreachable);
  return true;
}

bool take_trouble_page_opening(PageRecovery& recovery, const std::string& address) {
  if (recovery.opening.empty() || address != recovery.opening) return false;
  recovery.opening.clear();
  return true;
}

}  // namespace obrin::shell
