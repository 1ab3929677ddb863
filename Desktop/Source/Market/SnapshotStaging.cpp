// SnapshotStaging: usability, download, staging, comparison, live write.

#include "Desktop/Source/Market/SnapshotStaging.hpp"

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Platform/Source/StagingFolder.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Prices = Tracking::PriceRecords;
using Logic::Expected;

// A vanished sender counts as a cancellation too, so work whose requester has gone away stops at
// the next check instead of running on.
bool IsCancelled(CancelReceiver& cancel) { return cancel.IsSenderGone() || cancel.Borrow(); }

Logic::Unexpected<Logic::CommandError> CancelledBeforeSave() {
  return Logic::Fail(ErrorCodes::kCancelled, "Resource update cancelled before save.");
}

// Compares dates, not contents. The staged file goes through the cache's own reader first, so a
// file that reader refuses ends the call with its error before the live cache is read or written.
Expected<bool> StageMarket(std::string_view region, const std::filesystem::path& staging,
                           const std::filesystem::path& cache_folder, CancelReceiver& cancel, LiveMarketRead& live) {
  Prices::MarketCandidate staged = TRY(Tracking::MarketData::LoadRegionalCache(staging, region));
  // The staged date must parse, since without it there is nothing to compare the live snapshot
  // with. An unreadable live date is no error: the staged snapshot then replaces the live one.
  const auto staged_at = Tracking::Rfc3339::ParseRfc3339(staged.UpdatedAt);
  if (!staged_at) return Logic::Fail(ErrorCodes::kHostedResources, "Invalid snapshot date.");
  // The reference points into `live`, so it is used up before `live` is assigned anew further
  // down.
  if (const auto& current = RefreshLiveMarket(cache_folder, region, live)) {
    const auto live_at = Tracking::Rfc3339::ParseRfc3339(current->UpdatedAt);
    // Equal dates keep the live file. With a live snapshot of 12:00, a staged one of 12:00 or
    // 11:00 returns false, and one of 12:01 goes on to the write.
    if (live_at && *live_at >= *staged_at) return false;
  }
  // The last look at the cancellation before the write. One that arrives later does not undo the
  // file; the caller learns from the returned true that it was written.
  if (IsCancelled(cancel)) return CancelledBeforeSave();
  std::string written = TRY(Tracking::MarketData::SaveRegionalCacheKeepingBytes(cache_folder, staged));
  // The reader gives back from these bytes the very snapshot written.
  live = LiveMarketRead{.Packed = std::move(written), .Candidate = std::move(staged)};
  return true;
}

// Works on contents where the market kind works on dates: the staged quotes are checked together
// with the live ones, and the result is written only when its items differ from the live items.
Expected<bool> StageConsumables(std::string_view region, const std::filesystem::path& staging,
                                const std::filesystem::path& cache_folder, CancelReceiver& cancel) {
  const Prices::BuffCandidate staged = TRY(Tracking::ConsumablePrices::LoadConsumableCache(staging, region));
  std::optional<Prices::BuffCandidate> live;
  // A live cache that cannot be read is treated as absent rather than as an error, so a damaged
  // file can be replaced by the hosted one.
  if (auto read = Tracking::ConsumablePrices::LoadConsumableCache(cache_folder, region)) live = std::move(*read);
  const Prices::BuffCandidate merged = TRY(Tracking::ConsumablePrices::ValidateBuffSnapshot(live, staged));
  // Only the items are compared, so a difference elsewhere in the record does not cause a write.
  // Without a live snapshot this is false and the merged one is written.
  const bool unchanged = live && live->Items == merged.Items;
  // The cancellation is read before the comparison's result is used.
  if (IsCancelled(cancel)) return CancelledBeforeSave();
  if (unchanged) return false;
  TRY_VOID(Tracking::ConsumablePrices::SaveConsumableCache(cache_folder, merged));
  return true;
}

}  // namespace

LiveMarketRead ReadLiveMarket(const std::filesystem::path& cache_folder, std::string_view region) {
  LiveMarketRead read;
  RefreshLiveMarket(cache_folder, region, read);
  return read;
}

// Returns a reference into `live`, which must outlive its use; the next refresh or assignment of
// `live` changes what it refers to.
const std::optional<Prices::MarketCandidate>& RefreshLiveMarket(const std::filesystem::path& cache_folder,
                                                               std::string_view region, LiveMarketRead& live) {
  std::optional<std::string> packed = Tracking::MarketData::ReadRegionalCacheBytes(cache_folder, region);
  // The reader's verdict depends on the bytes alone: the same bytes, the same snapshot.
  if (packed && live.Packed && *live.Packed == *packed) return live.Candidate;
  // The old snapshot goes before the new bytes are stored, so a failed decode cannot leave a
  // snapshot beside bytes it did not come from.
  live.Candidate.reset();
  live.Packed = std::move(packed);
  if (live.Packed) {
    // Bytes that do not decode stay in `Packed` with an empty `Candidate`. A later call that finds
    // the same bytes returns the empty result without decoding them again.
    if (auto decoded = Tracking::MarketData::DecodeRegionalCache(*live.Packed, region)) live.Candidate = std::move(*decoded);
  }
  return live.Candidate;
}

std::string_view KindFolder(SnapshotKind kind) { return kind == SnapshotKind::Market ? "market-data" : "buff-market"; }
std::string_view KindWord(SnapshotKind kind) { return kind == SnapshotKind::Market ? "market" : "buff"; }
// Built from the same folder name as the staging path, so both kinds can hold an entry for one
// region: "market-data/EU" beside "buff-market/EU".
std::string InstalledKey(SnapshotKind kind, std::string_view region) {
  return std::string(KindFolder(kind)) + "/" + std::string(region);
}

Expected<bool> StageRegionalSnapshots(std::string_view region, std::string_view bytes,
                                      const std::filesystem::path& cache_folder, CancelReceiver cancel,
                                      SnapshotKind kind, LiveMarketRead* live) {
  // The folder object has to live until the staging functions below have read the file back, so it
  // stays a local of this function.
  auto staging = Platform::StagingFolder::Create("dravel-snapshot-");
  if (!staging) return Logic::Fail(ErrorCodes::kHostedResources, "Could not stage regional data.");
  // Must match the path the cache readers look for below their folder, for example
  // "market-data/EU.qxdata", because the readers are given the staging folder in place of the
  // cache folder.
  const std::filesystem::path file = staging->Path() / KindFolder(kind) / (std::string(region) + ".qxdata");
  TRY_VOID(Tracking::ResourceCache::PublishResourceCache(file, bytes));
  if (kind == SnapshotKind::Market) {
    // An empty read matches no bytes, so the refresh decodes the live file from scratch when the
    // caller brought no earlier read.
    LiveMarketRead unknown;
    return StageMarket(region, staging->Path(), cache_folder, cancel, live != nullptr ? *live : unknown);
  }
  return StageConsumables(region, staging->Path(), cache_folder, cancel);
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<bool, RefreshFailure>> UpdateRegionalSnapshot(const HostedResourceUpdater& updater, State& state,
                                                            std::string region, SnapshotKind kind,
                                                            Tracking::ResourceDocuments::FileEntry entry,
                                                            CancelReceiver cancel, LiveMarketRead* live_market) {
  auto& runtime = *updater.Runtime;
  const std::string key = InstalledKey(kind, region);
  // The market read is kept for staging, which reads the live cache again.
  auto test = [cache = updater.CacheFolder, region, kind] {
    LiveMarketRead market;
    if (kind == SnapshotKind::Market) {
      market = ReadLiveMarket(cache, region);
      // Taken before the pair is built, because moving `market` in the same expression could empty
      // it before it is tested.
      const bool usable = market.Candidate.has_value();
      return std::pair(usable, std::move(market));
    }
    return std::pair(Tracking::ConsumablePrices::LoadConsumableCache(cache, region).has_value(), std::move(market));
  };
  std::optional<std::pair<bool, LiveMarketRead>> usable = co_await runtime.TryRunBlocking(std::move(test));
  if (!usable) co_return Logic::Unexpected(RefreshFailure{CacheTaskStopped()});
  // The recorded digest alone is not enough: if the live file was deleted or damaged since,
  // `usable->first` is false and the file is downloaded again.
  if (const auto found = state.Installed.find(key);
      found != state.Installed.end() && found->second == entry.Sha256 && usable->first) {
    if (live_market != nullptr) *live_market = std::move(usable->second);
    co_return false;
  }

  Expected<std::string> bytes = co_await CheckHostedFileRetry(updater, state, entry, cancel);
  if (!bytes) co_return Logic::Unexpected(RefreshFailure{std::move(bytes).error()});
  // The closure owns its data, as it runs on the blocking pool. `cancel` is copied, since it is
  // read again after staging, and `mutable` lets staging update `live` and the closure move it
  // out.
  auto stage = [region, bytes = std::move(*bytes), cache = updater.CacheFolder, cancel, kind,
                seam = updater.Seams.StageSnapshots, live = std::move(usable->second)]() mutable {
    // A seam that is set replaces staging altogether and reports no live read, so `live_market` is
    // then handed an empty one.
    if (seam) return std::pair(seam(region, bytes, cache, cancel, kind), LiveMarketRead{});
    Expected<bool> staged = StageRegionalSnapshots(region, bytes, cache, cancel, kind, &live);
    return std::pair(std::move(staged), std::move(live));
  };
  std::optional<std::pair<Expected<bool>, LiveMarketRead>> staged = co_await runtime.TryRunBlocking(std::move(stage));
  if (!staged) co_return Logic::Unexpected(RefreshFailure{CacheTaskStopped()});
  if (!staged->first) co_return Logic::Unexpected(RefreshFailure{std::move(staged->first).error()});
  // Staging may already have written the cache, so the error carries that flag. `Installed` stays
  // as it was: the next run downloads again, and a market file of equal date then stages as false
  // and is recorded.
  if (IsCancelled(cancel))
    co_return Logic::Unexpected(RefreshFailure{Logic::NewCommandError(ErrorCodes::kCancelled, "Resource update cancelled."),
                                               *staged->first});
  // Recorded even when staging returned false, since the hosted file has been judged and brought
  // nothing new. The next call with the same digest can then skip the download.
  state.Installed[key] = entry.Sha256;
  if (live_market != nullptr) *live_market = std::move(staged->second);
  co_return *staged->first;
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
