// One steady-state scan of this machine: refresh the /proc table when no process is new,
// classify every process, pick. The counter per_process is CPU time per process.
#include <benchmark/benchmark.h>

#include "game/classifier.h"
#include "platform/linux/file_system_view.h"
#include "platform/linux/process_list.h"

namespace {

using namespace obrin;
using namespace obrin::linux_desktop;

void BM_SteadyStateScan(benchmark::State& state) {
  ProcProcessTable table;
  const LinuxFileSystemView files;
  game::ManifestCache cache;
  table.refresh();  // the first refresh works out every path; the timed ones list /proc and read each link
  std::optional<std::string> current;
  for (auto _ : state) {
    table.refresh();
    std::vector<game::GameCandidate> candidates;
    for (const auto& process : table.processes())
      if (auto found = game::classify_process(process.pid, process.path, cache, files))
        candidates.push_back(std::move(*found));
    current = game::pick_current_game(candidates, 0, current);
    benchmark::DoNotOptimize(current);
  }
  const auto processes = static_cast<double>(table.processes().size());
  state.counters["processes"] = processes;
  state.counters["per_process"] = benchmark::Counter(static_cast<double>(state.iterations()) * processes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SteadyStateScan);
// A fixed count of scans, for counting the files they open with strace.
BENCHMARK(BM_SteadyStateScan)->Name("BM_SteadyStateScan/fixed")->Iterations(100);

}  // namespace
