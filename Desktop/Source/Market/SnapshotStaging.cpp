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

bool IsCancelled(CancelReceiver& cancel) { return cancel.IsSenderGone() || cancel.Borrow(); }

Logic::Unexpected<Logic::CommandError> CancelledBeforeSave() {
  return Logic::Fail(ErrorCodes::kCancelled, "Resource update cancelled before save.");
}

// The live market snapshot now: the earlier read's when the file's bytes are
// unchanged (the reader's verdict depends on them alone), else read afresh.
std::optional<Prices::MarketCandidate> ReadLiveMarketAgain(const std::filesystem::path& cache_folder,
                                                          std::string_view region, LiveMarketRead& earlier) {
  std::optional<std::string> packed = Tracking::MarketData::ReadRegionalCacheBytes(cache_folder, region);
  if (!packed) return std::nullopt;
  if (earlier.Packed && *earlier.Packed == *packed) return std::move(earlier.Candidate);
  auto live = Tracking::MarketData::DecodeRegionalCache(*packed, region);
  if (!live) return std::nullopt;
  return std::move(*live);
}

Expected<bool> StageMarket(std::string_view region, const std::filesystem::path& staging,
                           const std::filesystem::path& cache_folder, CancelReceiver& cancel,
                           LiveMarketRead& earlier) {
  const Prices::MarketCandidate staged = TRY(Tracking::MarketData::LoadRegionalCache(staging, region));
  const auto staged_at = Tracking::Rfc3339::ParseRfc3339(staged.UpdatedAt);
  if (!staged_at) return Logic::Fail(ErrorCodes::kHostedResources, "Invalid snapshot date.");
  const auto live = ReadLiveMarketAgain(cache_folder, region, earlier);
  if (live) {
    const auto live_at = Tracking::Rfc3339::ParseRfc3339(live->UpdatedAt);
    if (live_at && *live_at >= *staged_at) return false;
  }
  if (IsCancelled(cancel)) return CancelledBeforeSave();
  TRY_VOID(Tracking::MarketData::SaveRegionalCache(cache_folder, staged));
  return true;
}

Expected<bool> StageConsumables(std::string_view region, const std::filesystem::path& staging,
                                const std::filesystem::path& cache_folder, CancelReceiver& cancel) {
  const Prices::BuffCandidate staged = TRY(Tracking::ConsumablePrices::LoadConsumableCache(staging, region));
  std::optional<Prices::BuffCandidate> live;
  if (auto read = Tracking::ConsumablePrices::LoadConsumableCache(cache_folder, region)) live = std::move(*read);
  const Prices::BuffCandidate merged = TRY(Tracking::ConsumablePrices::ValidateBuffSnapshot(live, staged));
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
  read.Packed = Tracking::MarketData::ReadRegionalCacheBytes(cache_folder, region);
  if (!read.Packed) return read;
  if (auto live = Tracking::MarketData::DecodeRegionalCache(*read.Packed, region)) read.Candidate = std::move(*live);
  return read;
}

std::string_view KindFolder(SnapshotKind kind) { return kind == SnapshotKind::Market ? "market-data" : "buff-market"; }
std::string_view KindWord(SnapshotKind kind) { return kind == SnapshotKind::Market ? "market" : "buff"; }
std::string InstalledKey(SnapshotKind kind, std::string_view region) {
  return std::string(KindFolder(kind)) + "/" + std::string(region);
}

Expected<bool> StageRegionalSnapshots(std::string_view region, std::string_view bytes,
                                      const std::filesystem::path& cache_folder, CancelReceiver cancel,
                                      SnapshotKind kind, LiveMarketRead earlier) {
  auto staging = Platform::StagingFolder::Create("dravel-snapshot-");
  if (!staging) return Logic::Fail(ErrorCodes::kHostedResources, "Could not stage regional data.");
  const std::filesystem::path file = staging->Path() / KindFolder(kind) / (std::string(region) + ".qxdata");
  TRY_VOID(Tracking::ResourceCache::PublishResourceCache(file, bytes));
  if (kind == SnapshotKind::Market) return StageMarket(region, staging->Path(), cache_folder, cancel, earlier);
  return StageConsumables(region, staging->Path(), cache_folder, cancel);
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<bool, RefreshFailure>> UpdateRegionalSnapshot(const HostedResourceUpdater& updater, State& state,
                                                            std::string region, SnapshotKind kind,
                                                            Tracking::ResourceDocuments::FileEntry entry,
                                                            CancelReceiver cancel) {
  auto& runtime = *updater.Runtime;
  const std::string key = InstalledKey(kind, region);
  // The market read is kept for staging, which reads the live cache again.
  auto test = [cache = updater.CacheFolder, region, kind] {
    LiveMarketRead market;
    if (kind == SnapshotKind::Market) {
      market = ReadLiveMarket(cache, region);
      const bool usable = market.Candidate.has_value();
      return std::pair(usable, std::move(market));
    }
    return std::pair(Tracking::ConsumablePrices::LoadConsumableCache(cache, region).has_value(), std::move(market));
  };
  std::optional<std::pair<bool, LiveMarketRead>> usable = co_await runtime.TryRunBlocking(std::move(test));
  if (!usable) co_return Logic::Unexpected(RefreshFailure{CacheTaskStopped()});
  if (const auto found = state.Installed.find(key);
      found != state.Installed.end() && found->second == entry.Sha256 && usable->first)
    co_return false;

  Expected<std::string> bytes = co_await CheckHostedFileRetry(updater, state, entry, cancel);
  if (!bytes) co_return Logic::Unexpected(RefreshFailure{std::move(bytes).error()});
  auto stage = [region, bytes = std::move(*bytes), cache = updater.CacheFolder, cancel, kind,
                seam = updater.Seams.StageSnapshots, live = std::move(usable->second)]() mutable {
    if (seam) return seam(region, bytes, cache, cancel, kind);
    return StageRegionalSnapshots(region, bytes, cache, cancel, kind, std::move(live));
  };
  std::optional<Expected<bool>> staged = co_await runtime.TryRunBlocking(std::move(stage));
  if (!staged) co_return Logic::Unexpected(RefreshFailure{CacheTaskStopped()});
  if (!*staged) co_return Logic::Unexpected(RefreshFailure{std::move(*staged).error()});
  if (IsCancelled(cancel))
    co_return Logic::Unexpected(RefreshFailure{Logic::NewCommandError(ErrorCodes::kCancelled, "Resource update cancelled."),
                                               **staged});
  state.Installed[key] = entry.Sha256;
  co_return **staged;
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
