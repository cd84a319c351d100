// The program's own look at a server's certificate, against real TLS servers on loopback: the
// test's self-signed certificate for 127.0.0.1 is refused, for its issuer and, under another
// name, for the name; a port where nothing listens shows no certificate at all.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/linux/gtk_certificate_check.h"
#include "support/https_server.h"

namespace obrin::linux_desktop {
namespace {

TEST(CertificateCheck, TheGravestFlagNamesTheProblem) {
  struct Case {
    unsigned flags;
    std::optional<CertificateProblem> problem;
  };
  const Case cases[] = {
      {0, std::nullopt},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, CertificateProblem::untrusted_issuer},
      {G_TLS_CERTIFICATE_EXPIRED, CertificateProblem::expired},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, CertificateProblem::not_yet_valid},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblem::wrong_name},
      {G_TLS_CERTIFICATE_REVOKED, CertificateProblem::revoked},
      {G_TLS_CERTIFICATE_INSECURE, CertificateProblem::insecure},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, CertificateProblem::other},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblem::wrong_name},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED, CertificateProblem::expired},
      {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblem::revoked},
  };
  for (const auto& c : cases) EXPECT_EQ(certificate_problem_of(GTlsCertificateFlags(c.flags)), c.problem) << c.flags;
}

// Runs the check and the main context until it answers (a minute at most).
std::optional<std::optional<CertificateProblem>> check(const std::string& address) {
  std::optional<std::optional<CertificateProblem>> answer;
  check_server_certificate(address, [&](std::optional<CertificateProblem> problem) { answer = problem; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!answer && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return answer;
}

TEST(CertificateCheck, RealServersCertificatesAreJudgedAsTheWebViewJudgesThem) {
  test::HttpsServer server;
  server.routes().Get("/",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);

  struct Case {
    std::string address;
    std::optional<CertificateProblem> problem;
  };
  const Case cases[] = {
      {server.base_url() + "/", CertificateProblem::untrusted_issuer},  // self-signed, right name
      {"https://localhost:" + port + "/channels/1", CertificateProblem::wrong_name},
  };
  for (const auto& c : cases) {
    auto answer = check(c.address);
    ASSERT_TRUE(answer) << c.address << ": no answer";
    EXPECT_EQ(*answer, c.problem) << c.address;
  }
}

TEST(CertificateCheck, AServerThatIsNotThereShowsNoCertificate) {
  // A port that was free a moment ago: nothing listens there.
  GSocketListener* listener = g_socket_listener_new();
  const guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  auto answer = check("https://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::nullopt);
}

}  // namespace
}  // namespace obrin::linux_desktop
