// HostedResources: the regional refresh job and its hosted-resource update.

#include "Desktop/Source/Market/HostedResources.hpp"

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Source/Market/ResourceSets.hpp"
#include "Desktop/Source/Market/SnapshotStaging.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;
using Logic::Expected;

// Refreshes one region: RunRegionalRefreshJob first runs the hosted update, then takes prices from
// the cache or from the price service. UpdateRuntimeResources holds the update-state lock while it
// gathers warnings and change flags, and has released it before the job reads the cache or
// notifies the engine. A failed resource set or snapshot costs only a warning, while a
// cancellation there, or a failed manifest or state save, ends the job. An error from an engine
// notification is marked as coming after the cache was written.
Logic::Unexpected<RefreshFailure> Failed(Logic::CommandError error, bool cache_written = false) {
  return Logic::Unexpected(RefreshFailure{std::move(error), cache_written});
}

bool IsCancellation(const Logic::CommandError& error) { return error.Code == ErrorCodes::kCancelled; }

// The pointer reaches into the map, so the manifest must outlive its use; UpdateRuntimeResources
// keeps the manifest in its own frame across the awaits.
const Docs::FileEntry* Listed(const Docs::FileMap& map, const std::string& region) {
  const auto found = map.find(region);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<std::string> StalePricesWarning(std::string_view updated_at, Platform::Runtime::WallTime now) {
  const auto stamp = Tracking::Rfc3339::ParseRfc3339(updated_at);
  if (!stamp) return std::nullopt;
  // 128-bit arithmetic is needed because 64-bit nanoseconds reach only about 292 years from the
  // epoch; a stamp in the year 9999 is about 2.5e20 ns and would overflow.
  const __int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const __int128 stamp_ns = static_cast<__int128>(stamp->UnixSeconds) * 1'000'000'000 + stamp->Nanoseconds;
  // An age of 86,399.9 s counts as 86,399 and gives no warning, 86,400 s does. A stamp in the
  // future gives zero or a negative age, so it is never stale.
  const __int128 whole_seconds = (now_ns - stamp_ns) / 1'000'000'000;  // Truncated toward zero.
  if (whole_seconds < kStalePricesAge) return std::nullopt;
  return "Using prices dated " + std::string(updated_at) + ". A recent hosted snapshot is not yet available.";
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// One kind's snapshot; a "Cancelled" error ends the update, others become warnings.
Task<Expected<void, RefreshFailure>> UpdateSnapshotKind(const HostedResourceUpdater& updater, State& state,
                                                        const Docs::Manifest& manifest, const std::string& region,
                                                        SnapshotKind kind, CancelReceiver cancel,
                                                        RuntimeResourceUpdate& update) {
  const Docs::FileMap& map = kind == SnapshotKind::Market ? manifest.MarketSnapshots : manifest.BuffMarketSnapshots;
  const Docs::FileEntry* entry = Listed(map, region);
  // An unlisted region is a normal outcome: the change flag stays false and the update goes on.
  if (entry == nullptr) {
    update.Warnings.push_back("No hosted " + std::string(KindWord(kind)) + " snapshot for " + region +
                              "; existing data retained.");
    co_return Expected<void, RefreshFailure>{};
  }
  // Only the market read is handed back, because ApplyCachedPrices reads the market cache alone.
  LiveMarketRead* live = kind == SnapshotKind::Market ? &update.LiveMarket : nullptr;
  Expected<bool, RefreshFailure> changed =
      co_await UpdateRegionalSnapshot(updater, state, region, kind, *entry, std::move(cancel), live);
  if (!changed) {
    // The whole failure is passed on, so its cache-written mark survives.
    if (IsCancellation(changed.error().Error)) co_return Logic::Unexpected(std::move(changed).error());
    update.Warnings.push_back(std::move(changed.error().Error.Message));
    co_return Expected<void, RefreshFailure>{};
  }
  (kind == SnapshotKind::Market ? update.MarketCacheChanged : update.BuffCacheChanged) = *changed;
  co_return Expected<void, RefreshFailure>{};
}

// Prices from the verified cache: the Updating phase, the stale-prices
// warning and the market notification.
Task<Expected<void, RefreshFailure>> ApplyCachedPrices(const RegionalRefreshHooks& hooks, const std::string& region,
                                                       bool market_changed, LiveMarketRead live) {
  if (!hooks.CacheFolder) co_return Failed(Logic::NewCommandError(ErrorCodes::kMarketData, "Assets unavailable."));
  // The cache reader's result; decoded again only when the file's bytes changed since the update.
  auto read = [folder = *hooks.CacheFolder, region, live = std::move(live)]() mutable {
    // Runs on the blocking pool with its own copies of folder and region; the lambda is mutable
    // because the captured read is updated and then moved from.
    RefreshLiveMarket(folder, region, live);
    return std::move(live.Candidate);
  };
  auto cached = co_await hooks.Runtime->TryRunBlocking(std::move(read));
  // Two levels of result: an empty outer one means the blocking work did not finish, an empty
  // inner one that the cache gave no candidate. Only the first is an error.
  if (!cached) co_return Failed(Logic::NewCommandError(ErrorCodes::kMarketData, "Cache read stopped."));
  if (!*cached) co_return Expected<void, RefreshFailure>{};  // The region keeps its prices and texts.
  const Tracking::PriceRecords::MarketCandidate& candidate = **cached;
  if (auto stale = StalePricesWarning(candidate.UpdatedAt, hooks.Clock->WallNow())) hooks.AddRegionWarning(std::move(*stale));
  hooks.SetRegionUpdating(std::string(kCachedPricesMessage), candidate);
  if (market_changed) {
    Expected<bool> applied = co_await hooks.NotifyMarketPricesChanged();
    // The new snapshot is on disk already: the message says so.
    if (!applied) co_return Failed(std::move(applied).error(), true);
    // A false answer is not an error, but it leaves the region's revision as it was.
    if (*applied) hooks.BumpRegionRevision();
  }
  co_return Expected<void, RefreshFailure>{};
}

}  // namespace

Task<Expected<RuntimeResourceUpdate, RefreshFailure>> UpdateRuntimeResources(HostedResourceUpdater updater,
                                                                             std::string region,
                                                                             CancelReceiver cancel) {
  // Checked before the lock, so a bad region neither waits for another update nor causes a
  // request.
  Expected<void> valid = Logic::MarketRegions::ValidateMarketRegion(region);
  if (!valid) co_return Failed(std::move(valid).error());
  // Held until the coroutine ends, so the manifest check, the staging and the save of one update
  // cannot interleave with another's. The state reference below is valid only while it is held.
  UpdateStateLock::Held held = co_await updater.Lock.Acquire();
  State& state = *held;
  Expected<Docs::Manifest> manifest = co_await FetchHostedManifest(updater, state, cancel);
  if (!manifest) co_return Failed(std::move(manifest).error());

  RuntimeResourceUpdate update;
  // Taken from the manifest, not from the download's success: when a listed snapshot fails to
  // download, the job still uses the cached prices rather than the price service.
  update.MarketSnapshotListed = Listed(manifest->MarketSnapshots, region) != nullptr;
  update.BuffSnapshotListed = Listed(manifest->BuffMarketSnapshots, region) != nullptr;
  Expected<bool> activated = co_await InstallRuntimeResourceSet(updater, state, *manifest, cancel);
  if (activated) {
    update.ResourcesActivated = *activated;
  } else if (IsCancellation(activated.error())) {
    co_return Failed(std::move(activated).error());
  } else {
    update.Warnings.push_back(std::move(activated.error().Message));
  }
  // Market goes first, so its warnings precede the consumable ones, and a cancellation there
  // leaves the consumable snapshot untouched.
  for (const SnapshotKind kind : {SnapshotKind::Market, SnapshotKind::Consumable}) {
    Expected<void, RefreshFailure> kind_done =
        co_await UpdateSnapshotKind(updater, state, *manifest, region, kind, cancel, update);
    if (!kind_done) co_return Logic::Unexpected(std::move(kind_done).error());
  }
  // Reached even when the steps above left only warnings; a failed save fails the whole update.
  Expected<void> saved = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  if (!saved) co_return Failed(std::move(saved).error());
  co_return update;
}

Task<Expected<void, RefreshFailure>> RunRegionalRefreshJob(std::string region, RegionalRefreshHooks hooks,
                                                           CancelReceiver cancel) {
  if (!hooks.Updater) co_return co_await hooks.RunRegionalPriceRefresh(std::move(cancel));
  Expected<RuntimeResourceUpdate, RefreshFailure> update =
      co_await UpdateRuntimeResources(*hooks.Updater, region, cancel);
  if (!update) co_return Logic::Unexpected(std::move(update).error());
  // Warnings are passed on before any price work, so they reach the region even if a later step
  // fails.
  for (std::string& warning : update->Warnings) hooks.AddRegionWarning(std::move(warning));
  if (update->ResourcesActivated) hooks.AddRegionWarning(std::string(kActivatedWarning));
  // Must precede the next line, which can return: the consumable download is started whichever
  // source supplies the market prices.
  if (!update->BuffSnapshotListed) hooks.StartRegionDownload();
  // Here the price service's own result becomes the job's result, and the cached prices are not
  // applied.
  if (!update->MarketSnapshotListed) co_return co_await hooks.RunRegionalPriceRefresh(std::move(cancel));

  Expected<void, RefreshFailure> applied =
      co_await ApplyCachedPrices(hooks, region, update->MarketCacheChanged, std::move(update->LiveMarket));
  if (!applied) co_return Logic::Unexpected(std::move(applied).error());
  // Runs only once the market prices were applied without error.
  if (update->BuffCacheChanged) {
    Expected<bool> reapplied = co_await hooks.NotifyBuffPricesChanged();
    if (!reapplied) co_return Failed(std::move(reapplied).error(), true);
    if (*reapplied) hooks.BumpRegionRevision();
  }
  co_return Expected<void, RefreshFailure>{};
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
