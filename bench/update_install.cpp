// The road from "Обновить сейчас" to the helper started, for a 100 MiB Debian package: the
// second signature check, the private folder and the package written into it, and the helper
// started (its privilege command and program are /bin/true here). The folder is removed
// after each run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "../tests/unit/update/tools.h"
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

void BM_InstallToHelperStarted(benchmark::State& state) {
  static const Package package;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  for (auto _ : state) {
    auto prepared = obrin::update::prepare_installer(package.update);
    if (!prepared) return state.SkipWithError(prepared.error().c_str());
    auto started = obrin::installer::start_detached(
        obrin::installer::package_install_command("/bin/true", prepared->package, gone, "/bin/true", {}));
    if (!started) return state.SkipWithError(started.error().c_str());
    state.PauseTiming();
    std::filesystem::remove_all(prepared->folder);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstallToHelperStarted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
