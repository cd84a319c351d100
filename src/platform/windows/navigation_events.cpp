#include "platform/windows/navigation_events.h"

#include <map>
#include <memory>
#include <string>

#include "platform/windows/com_callback.h"
#include "platform/windows/later_version.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

// Navigations whose end never came are not kept for ever.
constexpr std::size_t MAX_REMEMBERED = 64;

struct NavigationState {
  NavigationHooks hooks;
  std::map<UINT64, std::string> addresses;  // navigation id -> its address, the latest redirect's
  // Address -> why its certificate was refused, until its navigation ends.
  std::map<std::string, CertificateProblem> refused;
};

std::string read_uri(HRESULT (STDMETHODCALLTYPE ICoreWebView2NavigationStartingEventArgs::*get)(LPWSTR*),
                     ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED((args->*get)(&uri))) {
    CoTaskMemFree(uri);
    return "";
  }
  return take_co_string(uri);
}

}  // namespace

std::optional<LoadFailureKind> load_failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (certificate_problem(status)) return LoadFailureKind::certificate;
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
    // The page did not come, for a reason the runtime does not name: the connection page waits
    // for the server as for one that did not answer.
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return LoadFailureKind::no_answer;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadFailureKind::cancelled;
    default:
      return std::nullopt;
  }
}

std::optional<CertificateProblem> certificate_problem(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return CertificateProblem::revoked;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return CertificateProblem::wrong_name;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return CertificateProblem::expired;
    // The runtime's word for a certificate no trusted authority vouches for.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return CertificateProblem::untrusted_issuer;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return CertificateProblem::other;
    default:
      return std::nullopt;
  }
}

HRESULT install_navigation_handlers(ICoreWebView2* view, NavigationHooks hooks) {
  auto state = std::make_shared<NavigationState>();
  state->hooks = std::move(hooks);
  EventRegistrationToken token;
  HRESULT result = S_OK;
  auto check = [&result](HRESULT registered) {
    if (SUCCEEDED(result)) result = registered;
  };

  // A redirect comes as another start of the same navigation: its end is the new address's.
  check(view->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            UINT64 id = 0;
            if (FAILED(args->get_NavigationId(&id))) return S_OK;
            if (state->addresses.size() >= MAX_REMEMBERED && !state->addresses.contains(id)) state->addresses.clear();
            state->addresses[id] = read_uri(&ICoreWebView2NavigationStartingEventArgs::get_Uri, args);
            return S_OK;
          })
          .Get(),
      &token));

  check(view->add_NavigationCompleted(
      callback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            UINT64 id = 0;
            BOOL success = TRUE;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            if (FAILED(args->get_NavigationId(&id))) return S_OK;
            const auto found = state->addresses.find(id);
            const std::string address = found == state->addresses.end() ? std::string() : found->second;
            if (found != state->addresses.end()) state->addresses.erase(found);
            std::optional<CertificateProblem> refused;
            if (auto problem = state->refused.find(address); problem != state->refused.end()) {
              refused = problem->second;
              state->refused.erase(problem);
            }
            if (FAILED(args->get_IsSuccess(&success)) || success || address.empty()) return S_OK;
            if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            auto kind = load_failure_kind(status);
            if (refused) kind = LoadFailureKind::certificate;  // whatever the end's status says
            if (!kind || !state->hooks.load_failed) return S_OK;
            PageLoadFailure failure{address, *kind};
            if (*kind == LoadFailureKind::certificate)
              failure.certificate_problem = refused ? refused : certificate_problem(status);
            state->hooks.load_failed(failure);
            return S_OK;
          })
          .Get(),
      &token));

  if (auto certificates = later_version<ICoreWebView2_14>(view, IID_ICoreWebView2_14))
    check(certificates->add_ServerCertificateErrorDetected(
        callback<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                 IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
            [state](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
              // Never the runtime's page with its way past the warning, never an exception kept.
              args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
              LPWSTR uri = nullptr;
              COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
              if (FAILED(args->get_RequestUri(&uri))) {
                CoTaskMemFree(uri);
                return S_OK;
              }
              const std::string address = take_co_string(uri);
              if (FAILED(args->get_ErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
              if (state->refused.size() >= MAX_REMEMBERED) state->refused.clear();
              state->refused[address] = certificate_problem(status).value_or(CertificateProblem::other);
              return S_OK;
            })
            .Get(),
        &token));
  return result;
}

}  // namespace obrin::windows
