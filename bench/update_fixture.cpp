/*
 * Builds the installer, its signatures and the key and certificate paths on the first call of
 * update_fixture, and gives later callers the same object. The installer is written and closed
 * before it is signed, since the signatures cover its finished bytes. The secret key file is
 * deleted only after both signatures are made.
 */
#include "update_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "unit/update/tools.h"

namespace obrin::bench {
namespace {

// Keys, signatures and the certificate come from the update tests' own tools, in a temporary
// home that is removed when the run ends.
UpdateFixture make() {
  UpdateFixture f;
  f.folder = test::fresh_folder("bench-update");

  const char* mib = std::getenv("OBRIN_BENCH_INSTALLER_MIB");
  f.installer_bytes = static_cast<std::size_t>(mib ? std::atoi(mib) : 200) << 20;
  f.installer = f.folder / "installer.exe";
  {
    std::ofstream out(f.installer, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    // installer_bytes is a whole number of MiB and each pass writes 1 MiB, so the file ends
    // exactly at that size: 200 passes for the default of 209,715,200 bytes.
    for (std::size_t written = 0; written < f.installer_bytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }

  const auto key = test::make_minisign_key("bench");
  f.public_file = key.public_file;
  f.prehashed_setting = test::base64(test::minisign_sign(key, f.installer, "version:0.2.0"));
  f.legacy_setting = test::base64(test::minisign_sign(key, f.installer, "version:0.2.0", /*legacy=*/true));
  f.prehashed_sig = f.installer.string() + ".minisig";
  f.legacy_sig = f.installer.string() + ".legacy.minisig";
  std::filesystem::remove(key.secret_file);
  f.pubkey_setting = key.pubkey_setting();

  f.cert = test::test_certificate().cert;
  f.key = test::test_certificate().key;
  return f;
}

}  // namespace

const UpdateFixture& update_fixture() {
  static const UpdateFixture fixture = make();
  return fixture;
}

}  // namespace obrin::bench
