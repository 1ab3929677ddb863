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

// True when this call wrote the live cache file of the kind.
Task<Logic::Expected<bool, RefreshFailure>> UpdateRegionalSnapshot(const HostedResourceUpdater& updater, State& state,
                                                                   std::string region, SnapshotKind kind,
                                                                   Tracking::ResourceDocuments::FileEntry entry,
                                                                   CancelReceiver cancel);

// The live market cache as one read found it: the file's bytes (nothing when
// unreadable) and the cache reader's snapshot of them (nothing when unusable).
struct LiveMarketRead {
  std::optional<std::string> Packed;
  std::optional<Tracking::PriceRecords::MarketCandidate> Candidate;
};
LiveMarketRead ReadLiveMarket(const std::filesystem::path& cache_folder, std::string_view region);

// The blocking part: stage `bytes`, validate, compare, maybe write the live
// cache. `earlier`, the usability test's read of the live market cache, is
// taken again when the live file still holds the very same bytes.
Logic::Expected<bool> StageRegionalSnapshots(std::string_view region, std::string_view bytes,
                                             const std::filesystem::path& cache_folder, CancelReceiver cancel,
                                             SnapshotKind kind, LiveMarketRead earlier = {});

}  // namespace Desktop::HostedResources
