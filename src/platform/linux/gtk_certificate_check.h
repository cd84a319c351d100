// The program's own look at a server's certificate: a TLS handshake through GIO, whose TLS
// backend and trust store the web view's network stack uses as well, so that what is refused
// here is what the web view refuses; the reason comes from the handshake's certificate flags.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/page_events.h"

namespace obrin::linux_desktop {

// The gravest of the flags, or none when there is none.
std::optional<CertificateProblem> certificate_problem_of(GTlsCertificateFlags flags);

// Connects to the https address's host and port (443 without one) within 8 s and answers on
// the thread-default main context: the problem, or none when the certificate was accepted or
// the server never got to show one.
void check_server_certificate(const std::string& address,
                              std::function<void(std::optional<CertificateProblem>)> answer);

}  // namespace obrin::linux_desktop
