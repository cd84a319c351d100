// The road from "Обновить сейчас" to the helper's answer, for a 100 MiB Debian package: the
// second signature check, the private folder and the package written into it, and the privilege
// command started and waited for (it and the helper are /bin/true here, so the root helper's own
// work is not in the figure). The folder is removed after each run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>

#include "../tests/unit/update/tools.h"
#include "common/result.h"
#include "platform/installer.h"
#include "update/install.h"

namespace {

struct Package {
  obrin::update::PendingUpdate update;
  Package() {
    const std::size_t mib = 100;
    std::string bytes = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
    std::mt19937_64 random(7);
    bytes.reserve(mib << 20);
    while (bytes.size() < (mib << 20)) {
      const auto word = random();
      bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    const auto folder = obrin::test::fresh_folder("bench-install");
    const auto file = folder / "package.deb";
    obrin::test::write_file(file, bytes);
    const auto key = obrin::test::make_minisign_key("bench-install");
    update.release.version = "0.2.0";
    update.release.signature = obrin::test::base64(obrin::test::minisign_sign(key, file, "version:0.2.0"));
    update.release.install.pubkey = key.pubkey_setting();
    update.release.install.product_name = "OBRIN";
    update.installer.append(bytes.data(), bytes.size());
    std::filesystem::remove_all(folder);
  }
};

void BM_InstallToHelperAnswered(benchmark::State& state) {
  static const Package package;
  for (auto _ : state) {
    auto prepared = obrin::update::prepare_installer(package.update);
    if (!prepared) return state.SkipWithError(prepared.error().c_str());
    obrin::installer::InstallerStart start;
    start.installer = prepared->package;
    start.program = "/bin/true";
    start.arguments = {"/bin/true", prepared->package.string(), "0.2.0", "signature"};
    start.restart_program = "/bin/true";
    std::promise<obrin::Result<void>> answered;
    obrin::installer::start_installer(start, [&](obrin::Result<void> done) { answered.set_value(done); });
    if (auto done = answered.get_future().get(); !done) return state.SkipWithError(done.error().c_str());
    state.PauseTiming();
    std::filesystem::remove_all(prepared->folder);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstallToHelperAnswered)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
