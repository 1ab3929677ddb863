#pragma once
// SnapshotStaging: brings one of the region's hosted price snapshots (market
// or consumable) into the live regional cache. `UpdateRegionalSnapshot`
// skips a file the update state records as installed while the live cache
// reads; otherwise it downloads the file and `StageRegionalSnapshots` writes
// it into a private staging folder laid out like the cache folder, reads it
// back through the cache's own validating reader, compares it with the live
// cache and writes the live cache through the cache's writer only when that
// holds nothing usable, or the hosted market snapshot is newer, or the
// hosted quotes change the live ones. The caller holds the update-state
// lock. Thread: tasks of the run time; staging runs on the blocking pool.
//
// Errors (CommandError), besides those of the download and the cache readers and writers:
//   "HostedResources" "Could not stage regional data."
//   "HostedResources" "Invalid snapshot date."
//   "Cancelled"       "Resource update cancelled before save."
//   "Cancelled"       "Resource update cancelled."  (marked CacheWritten when staging wrote the live cache)
//   "HostedResources" "Resource cache task stopped."

#include <optional>
#include <string>
#include <string_view>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

namespace Desktop::HostedResources {

// "market-data" or "buff-market"; the warning word "market" or "buff".
std::string_view KindFolder(SnapshotKind kind);
std::string_view KindWord(SnapshotKind kind);
// The Installed key: "market-data/EU".
std::string InstalledKey(SnapshotKind kind, std::string_view region);

// The live market cache as one read found it: the file's bytes (nothing when
// unreadable) and the cache reader's snapshot of them (nothing when unusable).
struct LiveMarketRead {
  std::optional<std::string> Packed;
  std::optional<Tracking::PriceRecords::MarketCandidate> Candidate;
};
// True when this call wrote the live cache file of the kind. `live_market`,
// for the market kind, receives the live file as the call last read or wrote
// it (left empty on failure).
Task<Logic::Expected<bool, RefreshFailure>> UpdateRegionalSnapshot(const HostedResourceUpdater& updater, State& state,
                                                                   std::string region, SnapshotKind kind,
                                                                   Tracking::ResourceDocuments::FileEntry entry,
                                                                   CancelReceiver cancel,
                                                                   LiveMarketRead* live_market = nullptr);

LiveMarketRead ReadLiveMarket(const std::filesystem::path& cache_folder, std::string_view region);
// Brings `live` up to the file as it is now: the file's bytes are read again
// and decoded only when they differ from those `live` holds. Its snapshot.
const std::optional<Tracking::PriceRecords::MarketCandidate>& RefreshLiveMarket(
    const std::filesystem::path& cache_folder, std::string_view region, LiveMarketRead& live);

// The blocking part: stage `bytes`, validate, compare, maybe write the live
// cache. `live`, when given, holds the usability test's read of the live
// market cache (taken again while the file holds the same bytes) and is left
// holding the live file as staging last read or wrote it.
Logic::Expected<bool> StageRegionalSnapshots(std::string_view region, std::string_view bytes,
                                             const std::filesystem::path& cache_folder, CancelReceiver cancel,
                                             SnapshotKind kind, LiveMarketRead* live = nullptr);

}  // namespace Desktop::HostedResources
