// The installer used by the update benchmarks: a file of OBRIN_BENCH_INSTALLER_MIB MiB (200 by
// default) of pseudo-random bytes, a minisign key pair and signatures made by the real tool,
// and a certificate for the loopback server. Made once per run in a temporary folder that is
// removed at exit. The paths of the minisign signature files follow the tests' tools: the
// installer's name with ".minisig" and ".legacy.minisig".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace obrin::bench {

struct UpdateFixture {
  std::filesystem::path folder;
  std::filesystem::path installer;  // the file
  std::size_t installer_bytes = 0;
  std::filesystem::path public_file;    // minisign public key
  std::filesystem::path prehashed_sig;  // "ED" (minisign's default)
  std::filesystem::path legacy_sig;     // "Ed" (-l)
  std::string pubkey_setting;           // base64 of the public-key file
  std::string prehashed_setting;        // base64 of the .sig files
  std::string legacy_setting;
  std::filesystem::path cert, key;  // TLS for 127.0.0.1
};

const UpdateFixture& update_fixture();

}  // namespace obrin::bench
