// Peak memory of download_installer from a loopback HTTPS server plus
// verify_installer_signature. The server streams the file from disk, so the process's memory
// is the client's. Counters: file_MiB, peak_MiB (the high-water mark above the resident size
// before the download) and over_file_MiB = peak - file; the goal is over_file_MiB <= 40.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "update/fetch.h"
#include "update/signature.h"
#include "update_fixture.h"

namespace {

using obrin::bench::update_fixture;

// Resident and peak resident size of this process, in bytes (from /proc/self/status).
std::size_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  // The colon makes the whole field name match. stoul skips the blanks after it and stops at the
  // unit, so "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts the peak resident size afresh (Linux: writing 5 to clear_refs).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_DownloadAndVerify(benchmark::State& state, bool with_length) {
  const auto& f = update_fixture();
  httplib::SSLServer server(f.cert.c_str(), f.key.c_str());
  const std::size_t size = f.installer_bytes;
  // Sends at most 256 KiB per call; the server calls again with a later offset until the body is
  // complete. The small buffer matters because the server shares the measured process. A read that
  // fails or finds nothing returns false, which ends the transfer.
  auto serve = [&f](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    const int fd = open(f.installer.c_str(), O_RDONLY);
    std::vector<char> buffer(256 * 1024);
    const ssize_t n = pread(fd, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
    close(fd);
    if (n <= 0) return false;
    return sink.write(buffer.data(), static_cast<std::size_t>(n));
  };
  server.Get("/installer.exe", [&](const httplib::Request&, httplib::Response& res) {
    if (with_length) {
      res.set_content_provider(size, "application/octet-stream", serve);
    } else {
      res.set_chunked_content_provider("application/octet-stream",
                                       [&, size](std::size_t offset, httplib::DataSink& sink) {
                                         // Without an announced length the server can't tell where
                                         // the body ends, so reaching the file's size has to be
                                         // signalled with done().
                                         if (offset >= size) {
                                           sink.done();
                                           return true;
                                         }
                                         return serve(offset, size - offset, sink);
                                       });
    }
  });
  // Binding before the thread starts makes the port known for the download address below.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  obrin::update::UpdateRelease release;
  release.version = "0.2.0";
  release.signature = f.prehashed_setting;
  release.download_url = *obrin::url::parse_url("https://127.0.0.1:" + std::to_string(port) + "/installer.exe");
  // The server's own certificate serves as the client's CA bundle, so the TLS check can succeed on
  // loopback.
  obrin::http::Options options{.ca_bundle = f.cert.string()};

  std::size_t worst_peak = 0;
  for (auto _ : state) {
    // The baseline is read before the download, and the peak is then reset, so that VmHWM minus
    // this value is the growth of this iteration alone.
    const std::size_t before = status_kib("VmRSS");
    reset_peak();
    {
      // The bytes live only in this block and are released before the next iteration reads its
      // baseline.
      auto bytes = obrin::update::download_installer(release, options);
      if (!bytes) {
        state.SkipWithError(bytes.error().c_str());
        // Leaves the loop instead of returning, because the listener thread must still be stopped
        // and joined; destroying a joinable std::thread ends the program.
        break;
      }
      auto verified = obrin::update::verify_installer_signature(*bytes, release.signature, f.pubkey_setting, "0.2.0");
      if (!verified) state.SkipWithError(verified.error().c_str());
      // Read while the installer is still held, so the peak covers both download and verification.
      worst_peak = std::max(worst_peak, status_kib("VmHWM") - before);
    }
  }
  // Must come before join, which would otherwise wait for a listener that keeps serving.
  server.stop();
  listener.join();
  constexpr double MiB = 1 << 20;
  state.counters["file_MiB"] = static_cast<double>(size) / MiB;
  state.counters["peak_MiB"] = static_cast<double>(worst_peak) / MiB;
  // Subtracts as doubles, since unsigned sizes would wrap if the peak were below the file size. A
  // 230 MiB peak for a 200 MiB file gives 30.
  state.counters["over_file_MiB"] = (static_cast<double>(worst_peak) - static_cast<double>(size)) / MiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK_CAPTURE(BM_DownloadAndVerify, content_length, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DownloadAndVerify, chunked, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
