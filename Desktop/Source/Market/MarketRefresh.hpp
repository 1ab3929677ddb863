#pragma once
// MarketRefresh: `RefreshOwner`, the long-lived service that keeps one
// `MarketStatus` per market region, starts and cancels the jobs that refresh
// regional and consumable prices, and reports every change through its two
// notifiers. Created once at start-up and shared by handle; every job keeps
// its own handle, so the state lives until the last job has ended.
// Thread: any. Locks are short and taken in one order: the owner lock
// (closing flag) before the region-map lock; the consumable-jobs lock before
// the consumable-starts lock. Notifiers run after every lock is released,
// with copies, so two changes may reach them in either order; the revision
// tells them apart.
//
//   OwnerHandle owner = CreateMarketDataOwner(runtime, cache, tracker, client, notifiers, options);
//   if (auto configured = ConfigureResourceProvider(owner, seams); !configured) ...  // a failed start
//   Expected<MarketStatus> status = owner->RequestRegionalRefresh("EU");  // "Downloading", revision "1"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Source/Market/RefreshFailure.hpp"
#include "Desktop/Source/Market/MarketTracker.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

namespace Desktop::ItemIcons {
struct IconOwner;
}  // namespace Desktop::ItemIcons

namespace Desktop::MarketRefresh {

using MarketHttp::CancelReceiver;
using Platform::Runtime::Task;

inline constexpr std::string_view kCachedMessage = "Cached data; refresh on request.";
inline constexpr std::string_view kDownloadingMessage = "Downloading regional prices\u2026";
inline constexpr std::string_view kSavingMessage = "Saving validated prices\u2026";
inline constexpr std::string_view kUpdatingMessage = "Updating current catalogue\u2026";
inline constexpr std::string_view kRefreshedMessage = "Regional prices refreshed.";
inline constexpr std::string_view kHostedCheckMessage = "Hosted resource check complete; usable local files retained.";
inline constexpr std::string_view kRetainedSuffix = " Previous usable caches retained.";
inline constexpr std::string_view kSavedNotAppliedSuffix = " New prices were saved but not yet applied.";
inline constexpr std::chrono::seconds kConsumableStartSpacing{300};

enum class AssetPhase : std::uint8_t { Idle, Downloading, Saving, Updating, Complete, Failed, Cancelled };

// The phase's name, as the pages and the activity log read it.
std::string_view AssetPhaseName(AssetPhase phase);
// Downloading, Saving and Updating: a refresh is under way.
bool IsActivePhase(AssetPhase phase);

// One region's refresh status, as kept, replied and published. RetryAt is
// part of the record but no operation sets it.
struct MarketStatus {
  std::string Region;
  std::string Revision = "0";  // Decimal text; every change of the region raises it.
  AssetPhase Phase = AssetPhase::Idle;
  std::optional<std::string> UpdatedAt;  // Of the prices in use; none without usable prices.
  std::uint64_t ItemCount = 0;
  std::optional<std::string> RetryAt;
  std::string Message;
  std::vector<std::string> Warnings;  // Since the last accepted request, oldest first.
  friend bool operator==(const MarketStatus&, const MarketStatus&) = default;
};

// Called with a copy of a region's status after every change, on the
// changing thread, outside every lock.
using StatusNotifier = std::function<void(const MarketStatus&)>;
// Called with the region and its new catalogue revision when the tracking
// engine took new prices of the region.
using CatalogueNotifier = std::function<void(const std::string& region, const std::string& revision)>;

class RefreshOwner;
using OwnerHandle = std::shared_ptr<RefreshOwner>;

// Starts one task of the owner and returns its handle; whoever supplies it
// owns the tasks and ends them (the program: the shared services).
using TaskSpawner = std::function<Platform::Runtime::TaskHandle(Task<void>)>;

// The scheduler's waits: `duration`, unless the cancellation comes first.
using SchedulePace = std::function<Task<MarketHttp::RaceOutcome>(CancelReceiver, Platform::Runtime::Duration)>;

// What tests change; the program uses the defaults but for Spawn.
struct RefreshOptions {
  TaskSpawner Spawn;  // Required.
  std::shared_ptr<const Platform::Runtime::Clock> Clock = std::make_shared<Platform::Runtime::SystemClock>();
  std::uint64_t ProcessId = 0;  // The scheduler's start delay; 0: the running process's.
  SchedulePace Pace;            // None: MarketHttp::RaceCancellation.
  // Runs on the blocking pool right after the regional answer was parsed.
  std::function<void()> AfterParse;
};

class RefreshOwner : public std::enable_shared_from_this<RefreshOwner> {
 public:
  struct Notifiers {
    StatusNotifier Status;
    CatalogueNotifier Catalogue;
  };

  RefreshOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
               std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client, Notifiers notifiers,
               RefreshOptions options);
  RefreshOwner(const RefreshOwner&) = delete;
  RefreshOwner& operator=(const RefreshOwner&) = delete;

  Platform::Runtime::Runtime& RunTime() const { return runtime_; }
  const std::optional<std::filesystem::path>& CacheFolder() const { return cache_folder_; }
  MarketTracker& Tracker() const { return *tracker_; }
  const MarketHttp::MetadataHttpClient& Client() const { return client_; }
  const RefreshOptions& Options() const { return options_; }
  // The icon part of the owner: a download state alone until the resource
  // provider is configured.
  const std::shared_ptr<const ItemIcons::IconOwner>& ResourceProvider() const { return resource_provider_; }
  // Set once by ConfigureResourceProvider, before the owner is shared; none:
  // prices refresh only on request, from the price service alone.
  bool HasHostedResourceUpdater() const { return updater_.has_value(); }
  const std::optional<HostedResources::HostedResourceUpdater>& Updater() const { return updater_; }
  // A receiver of the owner cancellation (true: the close began).
  CancelReceiver OwnerCancellation() const { return owner_cancel_.Subscribe(); }
  Platform::Runtime::TaskHandle Spawn(Task<void> body) const { return options_.Spawn(std::move(body)); }

  // ---- Requests ----
  // The only start of a regional refresh: the new Downloading status, or the
  // current one while a refresh is under way.
  Logic::Expected<MarketStatus> RequestRegionalRefresh(std::string_view region);
  // Starts a refresh only for an Idle region without prices; else reads.
  Logic::Expected<MarketStatus> ReadOrStartRegionRefresh(std::string_view region);
  // A copy of the region's status; "NA"'s for a text that is no region.
  MarketStatus ReadMarketStatus(std::string_view region) const;
  // Signals the region's running refresh; the status is left to it.
  Logic::Expected<void> CancelRegionalRefresh(std::string_view region);
  // A catalogue read's market step: the consumable job without an updater,
  // ReadOrStartRegionRefresh with one (its result dropped).
  void ReadCatalogueMarket(std::string_view region);
  // Starts the region's consumable job, at most one at a time and one start
  // per 300 s; does nothing when a condition fails.
  void StartRegionDownload(std::string_view region);

  // ---- What the jobs report ----
  void SetRegionPhase(std::string_view region, AssetPhase phase, std::string_view message,
                      const Tracking::PriceRecords::MarketCandidate* data = nullptr);
  void AddRegionWarning(std::string_view region, std::string_view warning);
  void BumpRegionRevision(std::string_view region);
  // The catalogue notifier, for a revision the caller read.
  void NotifyCatalogueChanged(const std::string& region, const std::string& revision) const;

  // ---- Active jobs other than the owner's own ----
  // Under the owner lock: "MarketData" "Application is closing." while the
  // owner closes, else one more active job, which EndActiveJob gives back.
  // The close waits for the count to fall to zero.
  Logic::Expected<void> RegisterActiveJob();
  void EndActiveJob();

  // ---- Close ----
  // Sets the closing flag under the owner lock: no refresh or job starts.
  void BeginClosing();
  bool IsClosing() const;
  // Cancels the scheduler, every consumable job and every regional refresh.
  void CancelRegionJobs();
  // Reopens the owner, only when no job is counted.
  void ResetMarketCancellation();
  // No region in an active phase and no job counted: the close may go on.
  bool IsIdle() const;
  std::uint64_t ActiveJobs() const { return active_jobs_.load(); }
  // Counts one job of another part (an icon answer) unless the owner is
  // closing (nothing then); the job ends when the last copy of the token goes.
  std::optional<std::shared_ptr<void>> TryBeginJob();

  // The cached prices found at start-up; CreateMarketDataOwner only.
  void SeedCachedData(const std::vector<std::pair<std::string, Tracking::PriceRecords::MarketCandidate>>& cached);

  // Puts a region's whole status in place, publishing nothing (tests that
  // need a state no sequence of refreshes reaches in reasonable time).
  void OverrideRegionStatus(const MarketStatus& status);

  // ---- The jobs' registration ----
  // The scheduler's guard: true when it may run (it is then counted).
  bool TryBeginScheduler();
  void EndScheduler();
  // The end of a consumable job: its entry removed, its count given back.
  void EndConsumableJob(const std::string& region);
  bool HasConsumableJob(std::string_view region);

 private:
  friend Logic::Expected<void> ConfigureResourceProvider(const OwnerHandle& owner, HostedResources::HostedSeams seams);

  // Senders are shared so that they can be set, and dropped, after the
  // lock is released: a watch may resume its waiters on the setting thread.
  using SharedCancel = std::shared_ptr<Platform::Channels::WatchSender<bool>>;
  struct RegionRefreshEntry {
    MarketStatus Status;
    SharedCancel Cancel;
  };

  // Under the region-map lock.
  RegionRefreshEntry* FindEntry(std::string_view region);
  void SpawnRegionalRefresh(const std::string& region, CancelReceiver cancel);
  void Publish(const MarketStatus& status) const;

  Platform::Runtime::Runtime& runtime_;
  const std::optional<std::filesystem::path> cache_folder_;
  const std::shared_ptr<MarketTracker> tracker_;
  const MarketHttp::MetadataHttpClient client_;
  const Notifiers notifiers_;
  const RefreshOptions options_;
  std::optional<HostedResources::HostedResourceUpdater> updater_;  // Written only while unshared.
  std::shared_ptr<const ItemIcons::IconOwner> resource_provider_;  // Replaced only while unshared.
  Platform::Channels::WatchSender<bool> owner_cancel_;

  mutable std::mutex owner_mutex_;
  bool closing_ = false;  // Guarded by owner_mutex_.
  mutable std::mutex regions_mutex_;
  std::map<std::string, RegionRefreshEntry, std::less<>> regions_;  // Guarded by regions_mutex_.
  std::mutex jobs_mutex_;
  std::map<std::string, SharedCancel, std::less<>> consumable_jobs_;  // Guarded by jobs_mutex_.
  std::mutex starts_mutex_;
  std::map<std::string, Platform::Runtime::SteadyTime, std::less<>> consumable_starts_;  // Guarded by starts_mutex_.
  std::atomic<std::uint64_t> active_jobs_{0};
  std::atomic<bool> scheduler_running_{false};
};

// The regions whose cache holds usable prices, with those prices, in the
// order of the nine regions (a missing or unusable cache counts as no
// prices); none without a cache folder. Blocking file reads; any thread.
using CachedRegions = std::vector<std::pair<std::string, Tracking::PriceRecords::MarketCandidate>>;
CachedRegions LoadCachedRegions(const std::optional<std::filesystem::path>& cache_folder);
// The same, taking (moving out) a region's prices from `read_already`, by
// index in the nine regions, where they are set: the region's cache as
// Tracking::MarketData::LoadRegionalCache read it, unchanged since.
CachedRegions LoadCachedRegions(const std::optional<std::filesystem::path>& cache_folder,
                                std::span<std::optional<Tracking::PriceRecords::MarketCandidate>> read_already);

// Reads each region's cache (LoadCachedRegions) and builds the owner: every
// region Idle at revision "0" with the cached message. Cannot fail. Blocking
// file reads; called once at start-up.
OwnerHandle CreateMarketDataOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
                                  std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client,
                                  RefreshOwner::Notifiers notifiers, RefreshOptions options);
// The same with the caches already read (LoadCachedRegions of the same
// folder, with nothing written to it since): the program reads them on a
// thread of its own while the window is made.
OwnerHandle CreateMarketDataOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
                                  std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client,
                                  RefreshOwner::Notifiers notifiers, RefreshOptions options,
                                  const CachedRegions& cached);

// Gives the owner, while `owner` is still its only handle, its hosted-resource
// updater on its cache folder and shared client, with a State of all
// defaults; from then on every regional refresh checks the resource host
// first and the scheduler runs, and its icon owner (NewIconOwner of a copy of
// that updater) asks the host's mirror for an icon before any outside host.
// Errors ("MarketData"): "Resource provider must be configured before
// sharing the owner.", "Resource cache directory unavailable.". Called once
// at start-up; a failure stops the start.
Logic::Expected<void> ConfigureResourceProvider(const OwnerHandle& owner, HostedResources::HostedSeams seams);

// What the activity log's market lines read of a status.
ActivityLog::MarketStatusLines MarketStatusLinesOf(const MarketStatus& status);

// The revision after `revision`: plus one, staying at the largest value; a
// text that does not read as a decimal becomes "1".
std::string AdvanceRevision(std::string_view revision);

}  // namespace Desktop::MarketRefresh
