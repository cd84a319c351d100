/*
 * Opens one TLS connection to find out why a server's certificate is refused, then drops it. A
 * heap-allocated Check travels through the signal handlers as their shared state: the handshake
 * handler stores the refusal flags in it, and the completion callback turns them into the answer
 * and frees it.
 */
#include "platform/linux/gtk_certificate_check.h"

#include <memory>

namespace obrin::linux_desktop {
namespace {

constexpr unsigned CHECK_TIMEOUT_S = 8;  // as long as the connection page's own probe waits

struct Check {
  std::function<void(std::optional<CertificateProblem>)> answer;
  // Stays zero unless a handshake refuses the certificate, so a failed name lookup or a timeout is
  // answered with none.
  GTlsCertificateFlags refused = GTlsCertificateFlags(0);
};

gboolean on_accept_certificate(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors, Check* check) {
  check->refused = errors;
  // FALSE makes the handshake fail, so the connect ends without a connection and on_connected
  // reads the stored flags.
  return FALSE;  // never accepted past the check: this is only a look
}

void on_client_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                     Check* check) {
  // At this event the TLS connection exists but its handshake has not begun, so the handler is in
  // place in time.
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection))
    g_signal_connect(connection, "accept-certificate", G_CALLBACK(on_accept_certificate), check);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the Check released in check_server_certificate; it is freed after the answer has
  // run.
  std::unique_ptr<Check> check(static_cast<Check*>(data));
  GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, nullptr);
  if (connection) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  // Drops the reference that g_socket_client_new gave.
  g_object_unref(source);
  check->answer(connection ? std::nullopt : certificate_problem_of(check->refused));
}

}  // namespace

std::optional<CertificateProblem> certificate_problem_of(GTlsCertificateFlags flags) {
  constexpr std::pair<GTlsCertificateFlags, CertificateProblem> GRAVEST_FIRST[] = {
      {G_TLS_CERTIFICATE_REVOKED, CertificateProblem::revoked},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblem::wrong_name},
      {G_TLS_CERTIFICATE_EXPIRED, CertificateProblem::expired},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, CertificateProblem::not_yet_valid},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, CertificateProblem::untrusted_issuer},
      {G_TLS_CERTIFICATE_INSECURE, CertificateProblem::insecure},
  };
  if (!flags) return std::nullopt;
  // The table's order decides: with EXPIRED and UNKNOWN_CA both set, the answer is expired.
  for (auto [flag, problem] : GRAVEST_FIRST)
    if (flags & flag) return problem;
  // Reached when only flags outside the table are set, such as G_TLS_CERTIFICATE_GENERIC_ERROR.
  return CertificateProblem::other;
}

void check_server_certificate(const std::string& address,
                              std::function<void(std::optional<CertificateProblem>)> answer) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_tls(client, TRUE);
  g_socket_client_set_timeout(client, CHECK_TIMEOUT_S);
  auto* check = new Check{std::move(answer)};
  g_signal_connect(client, "event", G_CALLBACK(on_client_event), check);
  g_socket_client_connect_to_uri_async(client, address.c_str(), 443, nullptr, &on_connected, check);
}

}  // namespace obrin::linux_desktop
