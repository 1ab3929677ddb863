#pragma once
// HostedResources: the regional refresh job. With a hosted-resource updater
// it first brings the runtime resources up to date under the update-state
// lock (`UpdateRuntimeResources`: the manifest check, the resource set for
// the next start, the region's hosted snapshots, the saved state), then
// takes the region's prices from the verified cache and tells the tracking
// engine what changed; without an updater, or when the manifest lists no
// market snapshot for the region, the public price-service refresh decides.
// The refresh owner reaches the job through `RegionalRefreshHooks`. Thread:
// a task of the run time; file work on the blocking pool.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Source/Market/SnapshotStaging.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

namespace Desktop::HostedResources {

inline constexpr std::string_view kActivatedWarning =
    "Runtime resources verified and cached; they will apply on the next app launch.";
inline constexpr std::string_view kCachedPricesMessage = "Using verified hosted/cached prices.";
inline constexpr std::int64_t kStalePricesAge = 86'400;

struct RuntimeResourceUpdate {
  std::vector<std::string> Warnings;  // For the region's status, in the order they arose.
  bool MarketSnapshotListed = false;
  bool BuffSnapshotListed = false;
  bool MarketCacheChanged = false;
  bool BuffCacheChanged = false;
  bool ResourcesActivated = false;
  // The live market cache as the snapshot update last read or wrote it, so
  // that the job's own read decodes it only when the file has changed since.
  LiveMarketRead LiveMarket;
};

// What the job needs of the refresh owner, for one region.
struct RegionalRefreshHooks {
  std::optional<HostedResourceUpdater> Updater;     // None: the price service alone.
  std::optional<std::filesystem::path> CacheFolder;  // The owner's.
  Platform::Runtime::Runtime* Runtime = nullptr;
  std::shared_ptr<const Platform::Runtime::Clock> Clock;  // The age of the cached prices.
  std::function<void(std::string text)> AddRegionWarning;
  // Phase Updating with the message and the candidate's UpdatedAt and ItemCount.
  std::function<void(std::string message, const Tracking::PriceRecords::MarketCandidate& candidate)> SetRegionUpdating;
  std::function<void()> StartRegionDownload;
  std::function<void()> BumpRegionRevision;
  std::function<Task<Logic::Expected<void, RefreshFailure>>(CancelReceiver)> RunRegionalPriceRefresh;
  std::function<Task<Logic::Expected<bool>>()> NotifyMarketPricesChanged;
  std::function<Task<Logic::Expected<bool>>()> NotifyBuffPricesChanged;
};

// The hosted-resource update for one region, under the update-state lock
// (taken without limit and without watching the cancellation). A "Cancelled"
// error of an optional step ends it; any other becomes a warning.
Task<Logic::Expected<RuntimeResourceUpdate, RefreshFailure>> UpdateRuntimeResources(HostedResourceUpdater updater,
                                                                                    std::string region,
                                                                                    CancelReceiver cancel);

// The job: success, or the error the outcome reporter turns into the
// region's final phase.
Task<Logic::Expected<void, RefreshFailure>> RunRegionalRefreshJob(std::string region, RegionalRefreshHooks hooks,
                                                                  CancelReceiver cancel);

// "Using prices dated <updatedAt>. A recent hosted snapshot is not yet
// available." when the cached prices are 86,400 s old or older; nothing for
// newer ones or an unreadable date.
std::optional<std::string> StalePricesWarning(std::string_view updated_at, Platform::Runtime::WallTime now);

}  // namespace Desktop::HostedResources
