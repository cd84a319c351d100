// verify_installer_signature on the benchmark installer, beside the minisign tool checking the
// same file with the same key ("minisign -Vm"). Both signature kinds: "ED" (the digest, what
// minisign makes by default) and the legacy "Ed" (the whole file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/http.h"
#include "unit/update/tools.h"
#include "update/signature.h"
#include "update_fixture.h"

namespace {

using obrin::bench::update_fixture;

// The installer in memory, as download_installer leaves it.
obrin::http::Bytes load_installer() {
  obrin::http::Bytes bytes;
  const int fd = open(update_fixture().installer.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

void BM_VerifyInstallerSignature(benchmark::State& state, bool legacy) {
  const auto& f = update_fixture();
  const obrin::http::Bytes installer = load_installer();
  for (auto _ : state) {
    const auto result = obrin::update::verify_installer_signature(
        installer, legacy ? f.legacy_setting : f.prehashed_setting, f.pubkey_setting, "0.2.0");
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.installer_bytes));
}

void BM_MinisignTool(benchmark::State& state, bool legacy) {
  const auto& f = update_fixture();
  const std::string sig = (legacy ? f.legacy_sig : f.prehashed_sig).string();
  for (auto _ : state) {
    if (obrin::test::run_program(
            {"minisign", "-Vm", f.installer.string(), "-x", sig, "-p", f.public_file.string(), "-q"}) != 0)
      state.SkipWithError("minisign -Vm failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.installer_bytes));
}

BENCHMARK_CAPTURE(BM_VerifyInstallerSignature, ED, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(BM_MinisignTool, ED, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(BM_VerifyInstallerSignature, Ed_legacy, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK_CAPTURE(BM_MinisignTool, Ed_legacy, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
