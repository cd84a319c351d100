#include "shell/page_recovery.h"

#include <algorithm>

#include "common/window_labels.h"
#include "platform/shell.h"
#include "platform/window.h"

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
  // The engine said why the certificate was refused: the page that says so at once, with no
  // round through the connection page, which could not tell.
  if (failure.kind == LoadFailureKind::certificate && failure.certificate_problem) {
    auto window = app.window(MAIN_WINDOW_LABEL);
    auto server = url::parse_url(url::serialize_origin(server_origin) + "/");
    if (window && server) {
      recovery.opening = certificate_trouble_page_url(*server, *failure.certificate_problem);
      window->navigate(recovery.opening);
      return true;
    }
  }
  go(app, recovery, next_recovery_step(recovery.failed_loads, now), PageTrouble::unreachable);
  return true;
}

namespace {

const char* problem_name(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::revoked:
      return "revoked";
    case CertificateProblem::wrong_name:
      return "wrong-name";
    case CertificateProblem::expired:
      return "expired";
    case CertificateProblem::not_yet_valid:
      return "not-yet-valid";
    case CertificateProblem::untrusted_issuer:
      return "untrusted-issuer";
    case CertificateProblem::insecure:
      return "insecure";
    case CertificateProblem::other:
      break;
  }
  return "other";
}

}  // namespace

std::string certificate_trouble_page_url(const url::Url& server, CertificateProblem problem) {
  // The host as the connection page shows it: with the port only when it is not the default one.
  std::string host = url::serialize_origin(url::origin_of(server));
  if (auto scheme_end = host.find("://"); scheme_end != std::string::npos) host.erase(0, scheme_end + 3);
  return local_page_url(TROUBLE_PAGE_ASSET) + "?certificate=" + problem_name(problem) + "&host=" + host;
}

void check_chat_certificate(const AppHandle& app, WindowShell& window_shell,
                            const std::shared_ptr<PageRecovery>& recovery, const url::Url& server,
                            const std::string& committed_url) {
  auto splash = app.try_state<SplashUrl>();
  if (!splash || committed_url != splash->url || server.scheme != "https") return;
  window_shell.check_certificate(
      server.href(), [app, recovery, server, splash_url = splash->url](std::optional<CertificateProblem> problem) {
        if (!problem) return;
        auto window = app.window(MAIN_WINDOW_LABEL);
        // The chat may have come meanwhile (a certificate the web view took after all): left alone.
        auto showing = window ? window->current_url() : Result<std::string>(fail("no window"));
        if (!showing || *showing != splash_url) return;
        recovery->opening = certificate_trouble_page_url(server, *problem);
        window->navigate(recovery->opening);
      });
}

bool take_trouble_page_opening(PageRecovery& recovery, const std::string& address) {
  if (recovery.opening.empty() || address != recovery.opening) return false;
  recovery.opening.clear();
  return true;
}

}  // namespace obrin::shell
