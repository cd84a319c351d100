// The addresses of the loopback servers that tests/support/loopback-servers.mjs runs around a
// test program (the same servers on Linux and under Wine).
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace obrin::test {

struct LoopbackServers {
  std::string https;            // the run's own authority vouches for its certificate
  std::string https_untrusted;  // a certificate nobody vouches for
  std::string http;             // plain http
  std::string mute;             // takes connections, never answers
  std::string closed;           // nobody listens
  std::string authority_file;   // the authority's PEM file
};

inline const LoopbackServers& loopback_servers() {
  static const LoopbackServers servers = [] {
    const auto setting = [](const char* name) {
      const char* value = std::getenv(name);
      if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run through tests/support/loopback-servers.mjs");
      return std::string(value);
    };
    return LoopbackServers{setting("OBRIN_TEST_HTTPS"),  setting("OBRIN_TEST_HTTPS_UNTRUSTED"),
                           setting("OBRIN_TEST_HTTP"),   setting("OBRIN_TEST_MUTE"),
                           setting("OBRIN_TEST_CLOSED"), setting("OBRIN_TEST_CA")};
  }();
  return servers;
}

}  // namespace obrin::test
