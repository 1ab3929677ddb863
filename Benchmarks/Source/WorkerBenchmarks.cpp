// WorkerBenchmarks: 10,000 pickups through the tracking worker's turns
// (envelope through the handle's gate and queue, the turn, the checkpoint
// of a persistent session, the snapshot and its publish), timed from a
// pickup's arrival to its published snapshot, beside the checkpoint save
// alone on the same growing archive, measured as often in the same run.
// Then the same persistent session of 4,096 lines twice, once beside an
// empty history and once beside 1,000 saved sessions: a pickup should cost
// what the session holds, not what the archive holds (target: the p99 with
// the history within 1.5 times the p99 without it).

#include "Platform/Tests/TestFolder.hpp"
#include "Benchmarks/Source/BenchmarkMain.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Worker/Worker.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <functional>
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

// The p50 and p99 of both series and the ratio of the measured p99 to the baseline's.
void Report(benchmark::State& bench, const std::string& measured_name, const std::vector<double>& measured,
            const std::string& baseline_name, const std::vector<double>& baseline) {
  for (const auto& [name, values] : {std::pair{&measured_name, &measured}, {&baseline_name, &baseline}}) {
    bench.counters[*name + "_p50_us"] = Percentile(*values, 0.5);
    bench.counters[*name + "_p99_us"] = Percentile(*values, 0.99);
  }
  bench.counters["p99_ratio"] = Percentile(measured, 0.99) / Percentile(baseline, 0.99);
}

// The tracking worker's handle and loop on a data folder, turned by hand: a
// persistent session started (after `prepare` had the state) with a ready
// capture run.
class PickupRig {
 public:
  using Prepare = std::function<void(Tracking::State::TrackingState&)>;
  PickupRig(const std::filesystem::path& data, std::shared_ptr<TimingTarget> target, const Prepare& prepare)
      : PickupRig(data, std::move(target), prepare, Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity)) {}

  Tracking::State::TrackingState& State() { return loop_.TrackingState(); }
  uint64_t Now() const { return loop_.Now(); }

  // Forwards a pickup of one `item` and runs the turns; whether it was taken.
  bool Pickup(uint32_t sequence, uint32_t item) {
    Tracking::CaptureProtocol::PickupEvent pickup{std::to_string(sequence),
                                                  Tracking::CaptureProtocol::PickupBoundary::VerifiedInstance,
                                                  {{item, "1"}}};
    auto ack = worker_.ForwardCaptureEvent({4, run_, std::move(pickup)});
    Turn();
    return ack && ack->TryReceive().value_or(Logic::Fail("Lost", "Lost.")).has_value();
  }

 private:
  PickupRig(const std::filesystem::path& data, std::shared_ptr<TimingTarget> target, const Prepare& prepare,
            std::pair<Platform::Channels::BoundedSender<M::WorkerMessage>,
                      Platform::Channels::BoundedReceiver<M::WorkerMessage>> queue)
      : receiver_(std::move(queue.second)), worker_(std::move(queue.first), gate_), loop_(Setup(data, std::move(target)), gate_) {
    State().Preferences.PersistentSession = true;
    prepare(State());
    Logic::IgnoreError(worker_.QueueTrackingCommand(R::Start{}), "the turn below starts the session");
    Turn();
    auto run_reply = *worker_.RequestFlaggedCaptureRun();
    Turn();
    run_ = run_reply.TryReceive()->value().RunId;
    Logic::IgnoreError(worker_.ForwardCaptureEvent({4, run_, Tracking::CaptureProtocol::ReadyEvent{}}),
                       "the turn below applies the event; its acknowledgement is not measured");
    Turn();
  }
  static Tracking::WorkerLoop::WorkerSetup Setup(const std::filesystem::path& data, std::shared_ptr<TimingTarget> target) {
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = data;
    setup.Publisher = std::move(target);
    setup.Clock = std::make_shared<Platform::Runtime::FakeClock>(Clock::time_point());
    return setup;
  }
  void Turn() {
    while (auto message = receiver_.TryReceive()) loop_.RunTurn(loop_.Now(), std::move(message), false);
  }

  std::shared_ptr<Tracking::WorkerGate::WorkerGate> gate_ = std::make_shared<Tracking::WorkerGate::WorkerGate>();
  Platform::Channels::BoundedReceiver<M::WorkerMessage> receiver_;
  Tracking::Worker::TrackingWorker worker_;
  Tracking::WorkerLoop::TrackingWorkerLoop loop_;
  std::string run_;
};

// Both stores live in memory-backed folders where the system has them, so
// the comparisons weigh the work of a pickup, not the disk's flush.
void PreferMemoryFolders() {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
}

void PickupToPublishedSnapshot(benchmark::State& bench) {
  for (auto _ : bench) {
    PreferMemoryFolders();
    Platform::TestFolder::TestFolder data;
    Platform::TestFolder::TestFolder baseline_data;
    auto target = std::make_shared<TimingTarget>();
    PickupRig rig(data.Path(), target, [](Tracking::State::TrackingState&) {});
    std::vector<double> pickup_us;
    std::vector<double> checkpoint_us;
    pickup_us.reserve(kPickups);
    checkpoint_us.reserve(kPickups);
    for (int i = 1; i <= kPickups; ++i) {
      const uint32_t item = 1 + static_cast<uint32_t>(i - 1) % kDistinctItems;
      const auto arrival = Clock::now();
      const bool taken = rig.Pickup(static_cast<uint32_t>(i), item);
      pickup_us.push_back(std::chrono::duration<double, std::micro>(target->LastPublished - arrival).count());
      if (!taken) {
        bench.SkipWithError("a pickup was refused");
        return;
      }
      // The checkpoint alone, on a copy of the same archive and session, into another folder.
      Tracking::State::TrackingState& state = rig.State();
      const auto store = state.SessionStore;
      state.SessionStore.Directory = baseline_data.Path();
      const auto before = Clock::now();
      auto saved = Tracking::Checkpoint::SaveSessionCheckpoint(state, state.Session, rig.Now(),
                                                               Tracking::Checkpoint::FileIntoHistory::No);
      checkpoint_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      state.SessionStore = store;
      benchmark::DoNotOptimize(saved);
    }
    Report(bench, "pickup", pickup_us, "checkpoint", checkpoint_us);
  }
}
BENCHMARK(PickupToPublishedSnapshot)->Iterations(1)->Unit(benchmark::kSecond);

// Pickup-to-snapshot times of a persistent session once it holds 4,096
// lines, its archive holding `history` saved sessions besides.
std::vector<double> PickupsAtFullSession(size_t history, uint32_t measured) {
  PreferMemoryFolders();
  Platform::TestFolder::TestFolder data;
  auto target = std::make_shared<TimingTarget>();
  PickupRig rig(data.Path(), target, [&](Tracking::State::TrackingState& state) {
    for (size_t i = 0; i < history; ++i)
      state.Archive.History.push_back(Tracking::StorageSamples::SampleRecord("saved-" + std::to_string(i)));
    state.Archive.Revision = 1;
    if (!Tracking::SessionStore::SaveSessionArchive(state.SessionStore, state.Archive)) std::abort();
  });
  std::vector<double> pickup_us;
  for (uint32_t i = 1; i <= kDistinctItems + measured; ++i) {
    const auto arrival = Clock::now();
    if (!rig.Pickup(i, 1 + (i - 1) % kDistinctItems)) {
      std::fprintf(stderr, "pickup %u refused: %s\n", i, rig.State().SessionStorageError.value_or("").c_str());
      return {};
    }
    if (i > kDistinctItems) {
      pickup_us.push_back(std::chrono::duration<double, std::micro>(target->LastPublished - arrival).count());
    }
  }
  return pickup_us;
}

void PickupBesideAFullHistory(benchmark::State& bench) {
  constexpr uint32_t kMeasured = 1'000;
  for (auto _ : bench) {
    const auto alone = PickupsAtFullSession(0, kMeasured);
    const auto beside = PickupsAtFullSession(1'000, kMeasured);
    if (alone.empty() || beside.empty()) {
      bench.SkipWithError("a pickup was refused");
      return;
    }
    Report(bench, "history", beside, "no_history", alone);
  }
}
BENCHMARK(PickupBesideAFullHistory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

DRAVEL_BENCHMARK_MAIN()
