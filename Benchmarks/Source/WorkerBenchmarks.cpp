// WorkerBenchmarks: 10,000 pickups through the tracking worker's turns
// (envelope through the handle's gate and queue, the turn, the checkpoint
// of a persistent session, the snapshot and its publish), timed from a
// pickup's arrival to its published snapshot, beside the checkpoint save
// alone on the same growing archive, measured as often in the same run.

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <vector>

namespace {

namespace M = Tracking::WorkerMessages;
namespace R = Tracking::Requests;
using Clock = std::chrono::steady_clock;

constexpr int kPickups = 10'000;
constexpr uint32_t kDistinctItems = 4'096;

// Records when the snapshot of each publish reaches the main window.
class TimingTarget final : public Tracking::Publisher::PublishTarget {
 public:
  void PublishCompanionScene(const std::string&) override {}
  void LogTrackerStatus(const Tracking::SnapshotRecords::TrackingSnapshot&) override {}
  void PostWindowPreferences(const Tracking::Config::WindowPreferences&) override {}
  void EmitTrackingState(std::string_view label, const Tracking::SnapshotRecords::TrackingSnapshot&) override {
    if (label == "main") LastPublished = Clock::now();
  }
  void EmitHudState(const Tracking::SnapshotRecords::HudSnapshot&) override {}
  Clock::time_point LastPublished;
};

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

void PickupToPublishedSnapshot(benchmark::State& bench) {
  for (auto _ : bench) {
    // Both stores live in memory-backed folders where the system has them, so
    // the comparison weighs the work of a pickup, not the disk's flush.
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    Platform::TestFolder::TestFolder data;
    Platform::TestFolder::TestFolder baseline_data;
    auto target = std::make_shared<TimingTarget>();
    auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
    auto gate = std::make_shared<Tracking::WorkerGate::WorkerGate>();
    Tracking::Worker::TrackingWorker worker(std::move(sender), gate);
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = data.Path();
    setup.Publisher = target;
    setup.Clock = std::make_shared<Platform::Runtime::FakeClock>(Clock::time_point());
    Tracking::WorkerLoop::TrackingWorkerLoop loop(std::move(setup), gate);
    auto turn = [&] {
      while (auto message = receiver.TryReceive()) loop.RunTurn(loop.Now(), std::move(message), false);
    };
    loop.TrackingState().Preferences.PersistentSession = true;
    auto started = *worker.QueueTrackingCommand(R::Start{});
    turn();
    auto run_reply = *worker.RequestFlaggedCaptureRun();
    turn();
    const std::string run = run_reply.TryReceive()->value().RunId;
    Logic::IgnoreError(worker.ForwardCaptureEvent({4, run, Tracking::CaptureProtocol::ReadyEvent{}}),
                       "the turn below applies the event; its acknowledgement is not measured");
    turn();

    std::vector<double> pickup_us;
    std::vector<double> checkpoint_us;
    pickup_us.reserve(kPickups);
    checkpoint_us.reserve(kPickups);
    for (int i = 1; i <= kPickups; ++i) {
      const uint32_t item = 1 + static_cast<uint32_t>(i - 1) % kDistinctItems;
      Tracking::CaptureProtocol::PickupEvent pickup{std::to_string(i),
                                                    Tracking::CaptureProtocol::PickupBoundary::VerifiedInstance,
                                                    {{item, "1"}}};
      const auto arrival = Clock::now();
      auto ack = worker.ForwardCaptureEvent({4, run, std::move(pickup)});
      turn();
      pickup_us.push_back(std::chrono::duration<double, std::micro>(target->LastPublished - arrival).count());
      if (!ack || !ack->TryReceive().value_or(Logic::Fail("Lost", "Lost."))) {
        bench.SkipWithError("a pickup was refused");
        return;
      }
      // The checkpoint alone, on a copy of the same archive and session, into another folder.
      Tracking::State::TrackingState& state = loop.TrackingState();
      const auto store = state.SessionStore;
      state.SessionStore.Directory = baseline_data.Path();
      const auto before = Clock::now();
      auto saved = Tracking::Checkpoint::SaveSessionCheckpoint(state, state.Session, loop.Now(),
                                                               Tracking::Checkpoint::FileIntoHistory::No);
      checkpoint_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      state.SessionStore = store;
      benchmark::DoNotOptimize(saved);
    }
    bench.counters["pickup_p50_us"] = Percentile(pickup_us, 0.5);
    bench.counters["pickup_p99_us"] = Percentile(pickup_us, 0.99);
    bench.counters["checkpoint_p50_us"] = Percentile(checkpoint_us, 0.5);
    bench.counters["checkpoint_p99_us"] = Percentile(checkpoint_us, 0.99);
    bench.counters["p99_ratio"] = Percentile(pickup_us, 0.99) / Percentile(checkpoint_us, 0.99);
    (void)started;
  }
}
BENCHMARK(PickupToPublishedSnapshot)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
