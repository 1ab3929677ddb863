// DiagnosticsBenchmark: RunDiagnostics from "main" through the real tracking
// worker and a capture owner, with a valid reference bundle in the
// runtime-resources folder, beside the floor the command cannot go below,
// measured as often in the same run: reading and parsing that bundle with
// ReadReferenceBundleFile and one 26-byte probe file (create, write, fsync,
// unlink). Prints the ratio of the medians; the target is at most 1.5.

#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Desktop/Source/Commands/Diagnostics.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::TestFolder::TestFolder;
namespace Resources = Tracking::RuntimeResources;

constexpr int kRounds = 40;

// Takes a copy, so the caller's samples keep their order. The list must not be empty. For an even
// count it picks the upper of the two middle values: with 40 samples, index 20, the 21st smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Returns only the time; the work hands its results back through what it captures.
template <class F>
double Milliseconds(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: the bundle read and parsed, one probe written to the disk and removed.
bool ReadBundleAndProbe(const std::filesystem::path& bundle, const std::filesystem::path& folder, int round) {
  if (!Tracking::ReferenceBundle::ReadReferenceBundleFile(bundle)) return false;
  const auto probe = folder / (".Floor-" + std::to_string(round) + ".tmp");
  auto fd = Platform::Files::CreateNewForWriting(probe);
  if (!fd) return false;
  // The sync runs only after a complete write, and its cost is part of the floor.
  const bool written = Platform::Files::WriteAll(*fd, Desktop::Diagnostics::kProbeText) && Platform::Files::SyncFile(*fd);
  const bool closed = fd->Close() == 0;
  // RemoveFile stands first so that the probe is deleted even when the write, sync or close
  // failed.
  return Platform::Files::RemoveFile(probe) && written && closed;
}

// Sets everything up once, then times the command and its floor in turn, so a slow spell of the
// machine tends to touch both. The figures come from its own stopwatch; the library's time for the
// single iteration also includes set-up and shutdown.
void DiagnosticsBesideItsFloor(benchmark::State& bench) {
  for (auto _ : bench) {
    TestFolder resources;
    TestFolder data;
    TestFolder floor;
    // The bundle is written and the variable set before the runtime and the worker exist, because
    // setenv is not safe while another thread reads the environment.
    TestFolder::WriteFile(resources / Resources::kReferenceFileName,
                          *Resources::OpenBundledRuntimeResource(Resources::kReferenceFileName));
    ::setenv(std::string(Resources::kOverrideVariable).c_str(), resources.Path().c_str(), 1);

    Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = data / "data";
    setup.CacheFolder = data / "Cache";
    auto spawned = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
    if (!spawned) {
      bench.SkipWithError("the tracking worker did not start");
      return;
    }
    auto worker = std::make_shared<Tracking::Worker::TrackingWorker>(spawned->Worker());
    auto owner = Desktop::CaptureNetwork::CreateCaptureNetworkOwner(
        runtime, std::make_shared<Desktop::TrackerLink::TrackerLink>(*worker), nullptr);
    Desktop::Diagnostics::DiagnosticsServices services{
        .Runtime = &runtime,
        .Worker = worker,
        .Network = owner,
        .DataFolder = data / "data",
        .Log = std::make_shared<Desktop::ActivityLog::ActivityLog>([](const Desktop::ActivityLog::ActivityEntry&) {}),
        .ApplicationVersion = "0.3.10",
    };

    std::vector<double> command_ms;
    std::vector<double> floor_ms;
    bool ok = true;
    // Runs from -1 to 39, so 41 rounds give 40 samples of each kind; the first failure ends the
    // loop.
    for (int round = -1; round < kRounds && ok; ++round) {  // Round -1 warms both up.
      const double command = Milliseconds([&] {
        const auto report = runtime.BlockOn(Desktop::Diagnostics::RunDiagnostics(services, "main"));
        // Checks are picked by position, so a change in the report's order changes what is
        // required here. The test of report comes first because the checks are read through it.
        ok = ok && report && report->Checks[7].Passed && report->Checks[1].Passed;
      });
      // If the command has just failed, the floor is skipped and this time means nothing, but ok
      // is then false and no median is taken.
      const double baseline =
          Milliseconds([&] { ok = ok && ReadBundleAndProbe(resources / Resources::kReferenceFileName, floor.Path(), round); });
      if (round < 0) continue;
      command_ms.push_back(command);
      floor_ms.push_back(baseline);
    }

    // Shutdown goes from the outside in: the network owner is closed while the worker still runs,
    // then the worker is told to close.
    runtime.BlockOn(Desktop::CaptureNetwork::CloseCaptureNetwork(owner));
    Tracking::Requests::CommandRequest close = Tracking::Requests::Close{};
    Logic::IgnoreError(runtime.BlockOn(worker->SendTrackingCommand(std::move(close))),
                       "the run is measured; the worker only has to end");
    // services holds its own references to the worker and the owner, so it is emptied before the
    // local ones are reset, and Stop comes after all of them.
    services = {};
    owner.reset();
    worker.reset();
    spawned->Stop();
    // Checked after the shutdown, so a failed run is also wound down, and before the medians: a
    // failure in round -1 leaves both lists empty, which Median cannot take.
    if (!ok) {
      bench.SkipWithError("a diagnostics run or the floor failed");
      return;
    }
    // For example, medians of 6 ms and 5 ms give 1.20, within the target of 1.5.
    const double ratio = Median(command_ms) / Median(floor_ms);
    bench.counters["command_median_ms"] = Median(command_ms);
    bench.counters["floor_median_ms"] = Median(floor_ms);
    bench.counters["ratio"] = ratio;
    std::printf("diagnostics: RunDiagnostics takes %.2f times its floor (%.2f ms against %.2f ms; target: at most 1.5)\n",
                ratio, Median(command_ms), Median(floor_ms));
  }
}
// One iteration is enough because the rounds are inside it; more would repeat the whole set-up and
// print the line again.
BENCHMARK(DiagnosticsBesideItsFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// No ratios are passed, since both sides are measured inside one benchmark, which prints its own
// comparison.
DRAVEL_BENCHMARK_MAIN()
