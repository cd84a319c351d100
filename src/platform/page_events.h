// What befalls a window's page that the program decides about, as plain facts from the backend.
#pragma once

#include <optional>
#include <string>

namespace obrin {

enum class LoadFailureKind {
  no_answer,          // the server could not be reached: refused, name not found, time-out, reset
  certificate,        // the server's certificate was refused
  cancelled,          // another load took its place, or the user stopped it
  stopped_by_policy,  // a policy of ours, or the engine handing the address elsewhere (a download)
};

// Why a server's certificate was refused, the gravest first where there are several.
enum class CertificateProblem { revoked, wrong_name, expired, not_yet_valid, untrusted_issuer, insecure, other };

// A top-level load that ended before its page came.
struct PageLoadFailure {
  PageLoadFailure() = default;
  PageLoadFailure(std::string address_, LoadFailureKind kind_,
                  std::optional<CertificateProblem> certificate_problem_ = std::nullopt)
      : address(std::move(address_)), kind(kind_), certificate_problem(certificate_problem_) {}

  std::string address;
  LoadFailureKind kind = LoadFailureKind::no_answer;
  // Why the certificate was refused, where the engine tells it with the failure.
  std::optional<CertificateProblem> certificate_problem;
};

// A key pressed in a window: the key as on the first keyboard layout ("F5", "r" for R with or
// without Shift), so that the same keys work with a Cyrillic layout active.
struct KeyPress {
  std::string key;
  bool ctrl = false, shift = false, alt = false, super = false;
};

// When the window is asked about a key: before its page has seen it, or after the page has seen
// it and left it alone (where the engine tells; otherwise never).
enum class KeyTurn { before_page, after_page };

}  // namespace obrin
