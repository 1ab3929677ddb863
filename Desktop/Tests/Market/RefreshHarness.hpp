#pragma once
// RefreshHarness: what the market refresh tests share: a scriptable tracking
// engine, a recorder of the owner's publications (optionally written to an
// activity log), the tasks the owner spawns (ended and joined by the test),
// the built-in world's regional snapshots, and a fixture that puts an owner
// in front of the local HTTPS server. Test code only.

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"

namespace Desktop::RefreshHarness {

using MarketRefresh::AssetPhase;
using MarketRefresh::MarketStatus;
using Platform::Runtime::Task;

inline constexpr std::chrono::seconds kWaitLimit{20};

// The tracking engine as the refresh sees it; every answer is scripted.
class FakeMarketTracker final : public MarketRefresh::MarketTracker {
 public:
  Task<Logic::Expected<std::string>> ReadSettingsRegion() override {
    Logic::Expected<std::string> region = Region;
    {
      std::lock_guard lock(mutex_);
      ++reads_;
      if (ReadError) region = Logic::Unexpected(*ReadError);
    }
    Poke();
    co_return region;
  }
  Task<Logic::Expected<MarketRefresh::BuffCatalogueEntries>> RequestBuffCatalogue() override {
    std::optional<MarketRefresh::CancelReceiver> hold;
    {
      std::lock_guard lock(mutex_);
      ++catalogue_requests_;
      if (hold_) hold = hold_->Subscribe();
    }
    Poke();
    if (hold) co_await MarketHttp::WaitForCancellation(std::move(*hold));
    co_return Catalogue;
  }
  Task<Logic::Expected<bool>> NotifyMarketPricesChanged(std::string region) override {
    {
      std::lock_guard lock(mutex_);
      market_notices_.push_back(region);
    }
    Poke();
    if (MarketError) co_return Logic::Unexpected(*MarketError);
    co_return region == Region;
  }
  Task<Logic::Expected<bool>> NotifyBuffPricesChanged(std::string region) override {
    {
      std::lock_guard lock(mutex_);
      buff_notices_.push_back(region);
    }
    Poke();
    co_return BuffTaken && region == Region;
  }

  // Catalogue requests wait until ReleaseCatalogue.
  void HoldCatalogue() {
    std::lock_guard lock(mutex_);
    hold_ = std::make_shared<Platform::Channels::WatchSender<bool>>(Platform::Channels::MakeWatch<bool>(false).first);
  }
  // Outside the lock: the waiter may go on on this thread.
  void ReleaseCatalogue() {
    std::shared_ptr<Platform::Channels::WatchSender<bool>> hold;
    {
      std::lock_guard lock(mutex_);
      hold = hold_;
    }
    if (hold) hold->Set(true);
  }
  int Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int CatalogueRequests() const {
    std::lock_guard lock(mutex_);
    return catalogue_requests_;
  }
  std::vector<std::string> MarketNotices() const {
    std::lock_guard lock(mutex_);
    return market_notices_;
  }
  std::vector<std::string> BuffNotices() const {
    std::lock_guard lock(mutex_);
    return buff_notices_;
  }

  // Set before the owner runs.
  std::function<void()> Changed;  // After every call.
  std::string Region = "EU";
  std::optional<Logic::CommandError> ReadError;
  std::optional<Logic::CommandError> MarketError;
  bool BuffTaken = false;  // Whether the engine re-applies new consumable costs.
  Logic::Expected<MarketRefresh::BuffCatalogueEntries> Catalogue = MarketRefresh::BuffCatalogueEntries{};

 private:
  void Poke() const {
    if (Changed) Changed();
  }

  mutable std::mutex mutex_;
  std::shared_ptr<Platform::Channels::WatchSender<bool>> hold_;  // Guarded by mutex_.
  int reads_ = 0;                                             // Guarded by mutex_.
  int catalogue_requests_ = 0;                                // Guarded by mutex_.
  std::vector<std::string> market_notices_;                   // Guarded by mutex_.
  std::vector<std::string> buff_notices_;                     // Guarded by mutex_.
};

// Everything the owner published, in order.
class StatusRecorder {
 public:
  MarketRefresh::RefreshOwner::Notifiers Notifiers(std::shared_ptr<StatusRecorder> self) {
    return {.Status = [self](const MarketStatus& status) { self->Record(status); },
            .Catalogue = [self](const std::string& region,
                                const std::string& revision) { self->RecordCatalogue(region, revision); }};
  }
  // Each status is also written to `log` as the shell's notifier does.
  void WriteTo(ActivityLog::ActivityLog log) { log_.emplace(std::move(log)); }
  // Runs on the publishing thread after each status is recorded.
  void OnStatus(std::function<void(const MarketStatus&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<MarketStatus> Statuses(std::string_view region) const {
    std::lock_guard lock(mutex_);
    std::vector<MarketStatus> of_region;
    for (const MarketStatus& status : statuses_)
      if (status.Region == region) of_region.push_back(status);
    return of_region;
  }
  std::vector<std::pair<std::string, std::string>> CatalogueEvents() const {
    std::lock_guard lock(mutex_);
    return catalogue_;
  }
  // The first published status of the region in `phase`, within the limit.
  std::optional<MarketStatus> WaitForPhase(std::string_view region, AssetPhase phase) const {
    std::optional<MarketStatus> found;
    WaitFor([&] {
      for (const MarketStatus& status : Statuses(region))
        if (status.Phase == phase) {
          found = status;
          return true;
        }
      return false;
    });
    return found;
  }
  // True once `done` holds, within the limit; looked at again after every
  // publication, task end or tracker call (each one pokes).
  bool WaitFor(const std::function<bool()>& done) const {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    std::unique_lock lock(mutex_);
    for (;;) {
      const std::uint64_t seen = pokes_;
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (!changed_.wait_until(lock, end, [&] { return pokes_ != seen; })) return false;
    }
  }
  void Poke() const {
    {
      std::lock_guard lock(mutex_);
      ++pokes_;
    }
    changed_.notify_all();
  }

 private:
  void Record(const MarketStatus& status) {
    if (log_) log_->LogMarketStatus(MarketRefresh::MarketStatusLinesOf(status));
    std::function<void(const MarketStatus&)> hook;
    {
      std::lock_guard lock(mutex_);
      statuses_.push_back(status);
      hook = hook_;
    }
    if (hook) hook(status);
    Poke();
  }
  void RecordCatalogue(const std::string& region, const std::string& revision) {
    {
      std::lock_guard lock(mutex_);
      catalogue_.emplace_back(region, revision);
    }
    Poke();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::uint64_t pokes_ = 0;  // Guarded by mutex_.
  std::optional<ActivityLog::ActivityLog> log_;  // Set before the owner runs.
  std::function<void(const MarketStatus&)> hook_;               // Guarded by mutex_.
  std::vector<MarketStatus> statuses_;                          // Guarded by mutex_.
  std::vector<std::pair<std::string, std::string>> catalogue_;  // Guarded by mutex_.
};

// The owner's tasks; the test ends and joins them.
class OwnedTasks {
 public:
  ~OwnedTasks() { StopAll(); }
  // Each task pokes `recorder` when it ends.
  MarketRefresh::TaskSpawner Spawner(Platform::Runtime::Runtime& runtime, std::shared_ptr<StatusRecorder> recorder) {
    return [this, &runtime, recorder](Task<void> body) {
      Platform::Runtime::TaskHandle handle = runtime.Spawn(PokeAfter(std::move(body), recorder));
      std::lock_guard lock(mutex_);
      handles_.push_back(handle);
      return handle;
    };
  }
  void StopAll() {
    for (;;) {
      std::vector<Platform::Runtime::TaskHandle> handles;
      {
        std::lock_guard lock(mutex_);
        handles.swap(handles_);
      }
      if (handles.empty()) return;
      for (const auto& handle : handles) handle.Cancel();
      for (const auto& handle : handles) handle.BlockingJoin();
    }
  }

 private:
  static Task<void> PokeAfter(Task<void> body, std::shared_ptr<StatusRecorder> recorder) {
    // Pokes on every way out, cancellation included.
    struct Poker {
      std::shared_ptr<StatusRecorder> Recorder;
      ~Poker() { Recorder->Poke(); }
    } poker{std::move(recorder)};
    co_await std::move(body);
  }

  std::mutex mutex_;
  std::vector<Platform::Runtime::TaskHandle> handles_;  // Guarded by mutex_.
};

// The seams of a hosted-resource updater in front of the local server: the
// given clock, a fixed process id, request spacing that does not wait, the
// resource set from the built-in copies only, and a capture worker's verdict
// that accepts or fails abnormally.
enum class Verdict { Accept, Throw };
inline HostedResources::HostedSeams TestHostedSeams(std::shared_ptr<const Platform::Runtime::Clock> clock,
                                                    std::filesystem::path program_folder,
                                                    Verdict verdict = Verdict::Accept) {
  HostedResources::HostedSeams seams;
  seams.Clock = std::move(clock);
  seams.ProcessId = 4'321;
  seams.Spacing = [](MarketRefresh::CancelReceiver cancel, Platform::Runtime::Duration) -> Task<MarketHttp::RaceOutcome> {
    co_return cancel.Borrow() ? MarketHttp::RaceOutcome::Cancelled : MarketHttp::RaceOutcome::Elapsed;
  };
  seams.LocateCaptureExecutable = [] {
    return Logic::Expected<std::filesystem::path>(Logic::Unexpected(Logic::CommandError{"Io", "No capture worker in tests."}));
  };
  seams.Locations = [program_folder = std::move(program_folder)] {
    Tracking::RuntimeResources::ResourceLocations locations;
    locations.ExecutableFolder = program_folder;
    locations.BuiltIn = Tracking::BuiltInWorld::BuiltInWorldFiles();
    return locations;
  };
  seams.ValidateSignature = [verdict](std::filesystem::path, MarketRefresh::CancelReceiver) -> Task<Logic::Expected<void>> {
    if (verdict == Verdict::Throw) throw std::runtime_error("the capture worker's check broke");
    co_return Logic::Expected<void>{};
  };
  return seams;
}

// The scheduler's waits: the first `elapsing` end at once, later ones wait
// for the cancellation for real. Every wait is recorded.
class ScriptedPace {
 public:
  explicit ScriptedPace(std::size_t elapsing, std::shared_ptr<StatusRecorder> recorder)
      : elapsing_(elapsing), recorder_(std::move(recorder)) {}
  MarketRefresh::SchedulePace Pace() {
    return [this](MarketRefresh::CancelReceiver cancel, Platform::Runtime::Duration duration) -> Task<MarketHttp::RaceOutcome> {
      bool elapse = false;
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration));
        elapse = waits_.size() <= elapsing_;
      }
      recorder_->Poke();
      if (elapse) co_return MarketHttp::RaceOutcome::Elapsed;
      co_return co_await MarketHttp::RaceCancellation(std::move(cancel), std::chrono::hours(24));
    };
  }
  std::vector<std::chrono::seconds> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  const std::size_t elapsing_;
  const std::shared_ptr<StatusRecorder> recorder_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::seconds> waits_;  // Guarded by mutex_.
};

// The region's snapshot built into the program.
inline Tracking::PriceRecords::MarketCandidate BuiltInSnapshot(std::string_view region) {
  const auto bytes = Tracking::EmbeddedSnapshots::EmbeddedSnapshotBytes(region);
  const auto document =
      Tracking::EmbeddedSnapshots::ReadEmbeddedGzipJson(bytes->Market, Tracking::EmbeddedSnapshots::kMaxExpandedMarketBytes);
  return *Tracking::MarketData::ReadRegionalCandidate(*document, region);
}

// The file's bytes, or nothing when it cannot be read.
inline std::optional<std::string> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An owner of a cache folder holding EU's built-in prices, downloading from
// the local server that serves the built-in world.
class RefreshFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    BuiltInWorldSite::ServeBuiltInWorld(server_);
    tracker_->Changed = [recorder = recorder_] { recorder->Poke(); };
    ASSERT_TRUE(Tracking::MarketData::SaveRegionalCache(Cache(), BuiltInSnapshot("EU")));
  }
  void TearDown() override {
    tasks_.StopAll();
    owner_.reset();
  }

  const std::filesystem::path& Cache() const { return folder_.Path(); }
  std::filesystem::path EuCacheFile() const { return Tracking::MarketData::RegionalCachePath(Cache(), "EU"); }

  MarketRefresh::RefreshOptions Options() {
    MarketRefresh::RefreshOptions options;
    options.Spawn = tasks_.Spawner(runtime_, recorder_);
    options.Clock = clock_;
    return options;
  }
  MarketRefresh::OwnerHandle& MakeOwner(MarketRefresh::RefreshOptions options) {
    owner_ = MarketRefresh::CreateMarketDataOwner(runtime_, Cache(), tracker_, LocalSourceServer::MakeTestClient(server_),
                                                  recorder_->Notifiers(recorder_), std::move(options));
    return owner_;
  }
  MarketRefresh::OwnerHandle& MakeOwner() { return MakeOwner(Options()); }
  // An owner with its hosted-resource updater, as the program configures it.
  MarketRefresh::OwnerHandle& MakeHostedOwner(MarketRefresh::RefreshOptions options, Verdict verdict = Verdict::Accept) {
    MarketRefresh::OwnerHandle& owner = MakeOwner(std::move(options));
    const auto configured =
        MarketRefresh::ConfigureResourceProvider(owner, TestHostedSeams(clock_, program_.Path(), verdict));
    if (!configured) ADD_FAILURE() << configured.error().Message;
    return owner;
  }
  // The regional refreshes the region began so far: its Downloading
  // revisions (a warning publishes the status again at the same revision).
  std::size_t Starts(std::string_view region) const {
    std::set<std::string> revisions;
    for (const MarketStatus& status : recorder_->Statuses(region))
      if (status.Phase == AssetPhase::Downloading) revisions.insert(status.Revision);
    return revisions.size();
  }

  std::string EuUrl() const { return *Tracking::PriceServices::BuildGrindTrackerUrl("EU"); }

  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  Platform::TestFolder::TestFolder folder_;
  Platform::TestFolder::TestFolder program_;
  LocalSourceServer::LocalSourceServer server_;
  std::shared_ptr<Platform::Runtime::FakeClock> clock_ = std::make_shared<Platform::Runtime::FakeClock>();
  std::shared_ptr<FakeMarketTracker> tracker_ = std::make_shared<FakeMarketTracker>();
  std::shared_ptr<StatusRecorder> recorder_ = std::make_shared<StatusRecorder>();
  OwnedTasks tasks_;
  MarketRefresh::OwnerHandle owner_;
};

}  // namespace Desktop::RefreshHarness
