// EmbeddedSnapshots: built-in price snapshots and the start-up seeding.

#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Threads.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace Tracking::EmbeddedSnapshots {
namespace {

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(ErrorCodes::kMarketData, message); }

// The embedded market snapshot when the cache holds nothing usable or an
// older one; none when the cached one is as recent, which then goes to
// `kept`. Reads only.
Logic::Expected<std::optional<PriceRecords::MarketCandidate>> PlanMarket(Files files,
                                                                         const std::filesystem::path& cache_folder,
                                                                         std::string_view region,
                                                                         std::optional<PriceRecords::MarketCandidate>& kept) {
  const SnapshotBytes bytes = TRY(EmbeddedSnapshotBytes(files, region));
  const Json::Value document = TRY(ReadEmbeddedGzipJson(bytes.Market, kMaxExpandedMarketBytes));
  PriceRecords::MarketCandidate embedded = TRY(MarketData::ReadRegionalCandidate(document, region));
  auto cached = MarketData::LoadRegionalCache(cache_folder, region);
  const auto embedded_time = Rfc3339::ParseRfc3339(embedded.UpdatedAt);
  if (!embedded_time) return Fail("Invalid embedded market date.");
  const auto cached_time = cached ? Rfc3339::ParseRfc3339(cached->UpdatedAt) : std::nullopt;
  if (cached_time && !(*cached_time < *embedded_time)) {
    kept = std::move(*cached);
    return std::optional<PriceRecords::MarketCandidate>();
  }
  return std::optional(std::move(embedded));
}

// The embedded consumable set merged into the cached one, when that differs
// from what the cache holds; none when the cache holds it already. Reads only.
Logic::Expected<std::optional<PriceRecords::BuffCandidate>> PlanConsumables(Files files,
                                                                           const std::filesystem::path& cache_folder,
                                                                           std::string_view region) {
  const PriceRecords::BuffCandidate embedded = TRY(ReadEmbeddedBuffSnapshot(files, region));
  auto loaded = ConsumablePrices::LoadConsumableCache(cache_folder, region);
  const std::optional<PriceRecords::BuffCandidate> cached =
      loaded ? std::optional(std::move(*loaded)) : std::nullopt;
  PriceRecords::BuffCandidate merged = TRY(ConsumablePrices::ValidateBuffSnapshot(cached, embedded));
  if (cached && merged.Items == cached->Items) return std::optional<PriceRecords::BuffCandidate>();
  return std::optional(std::move(merged));
}

// What seeding one region writes, found by reading alone. Each part keeps its
// own failure, so that the writing stops exactly where a region-by-region
// seeding stops: a region's market file is written before its consumable
// part can fail.
struct RegionPlan {
  Logic::Expected<std::optional<PriceRecords::MarketCandidate>> Market = std::optional<PriceRecords::MarketCandidate>();
  Logic::Expected<std::optional<PriceRecords::BuffCandidate>> Consumables = std::optional<PriceRecords::BuffCandidate>();
};

Logic::Expected<void> WritePlan(const std::filesystem::path& cache_folder, const RegionPlan& plan) {
  if (!plan.Market) return Logic::Unexpected(plan.Market.error());
  if (*plan.Market) TRY_VOID(MarketData::SaveRegionalCache(cache_folder, **plan.Market));
  if (!plan.Consumables) return Logic::Unexpected(plan.Consumables.error());
  if (*plan.Consumables) TRY_VOID(ConsumablePrices::SaveConsumableCache(cache_folder, **plan.Consumables));
  return {};
}

}  // namespace

Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(std::string_view region) {
  return EmbeddedSnapshotBytes(BuiltInWorld::BuiltInWorldFiles(), region);
}

Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(Files files, std::string_view region) {
  if (!Logic::MarketRegions::IsMarketRegion(region)) return Fail("Unsupported embedded price region.");
  const auto market = Platform::EmbeddedFiles::FindEmbeddedFile(files, "market-data/" + std::string(region) + ".qxdata");
  const auto consumables =
      Platform::EmbeddedFiles::FindEmbeddedFile(files, "buff-market/" + std::string(region) + ".qxdata");
  if (!market || !consumables) return Fail("Unsupported embedded price region.");
  return SnapshotBytes{*market, *consumables};
}

Logic::Expected<Json::Value> ReadEmbeddedGzipJson(std::string_view gzip, std::uint64_t limit) {
  auto expanded = Platform::Gzip::GunzipLimited(gzip, limit);
  if (!expanded) return Fail("Invalid embedded regional snapshot.");
  auto document = Json::ParseJsonBytes(*expanded, limit);
  if (!document) return Fail("Invalid embedded regional snapshot.");
  return std::move(*document);
}

Logic::Expected<PriceRecords::BuffCandidate> ReadEmbeddedBuffSnapshot(std::string_view region) {
  return ReadEmbeddedBuffSnapshot(BuiltInWorld::BuiltInWorldFiles(), region);
}

Logic::Expected<PriceRecords::BuffCandidate> ReadEmbeddedBuffSnapshot(Files files, std::string_view region) {
  const SnapshotBytes bytes = TRY(EmbeddedSnapshotBytes(files, region));
  const Json::Value document = TRY(ReadEmbeddedGzipJson(bytes.Consumables, kMaxExpandedConsumableBytes));
  auto candidate = PriceRecords::DecodeBuffCandidate(document);
  if (!candidate) return Fail("Invalid embedded consumable snapshot.");
  if (candidate->Region != region) return Fail("Wrong embedded consumable region.");
  TRY_VOID(ConsumablePrices::ValidateBuffCache(*candidate));
  return std::move(*candidate);
}

Logic::Expected<void> LoadEmbeddedMarketSnapshots(const std::filesystem::path& cache_folder) {
  return LoadEmbeddedMarketSnapshots(BuiltInWorld::BuiltInWorldFiles(), cache_folder);
}

Logic::Expected<void> LoadEmbeddedMarketSnapshots(Files files, const std::filesystem::path& cache_folder) {
  return SeedEmbeddedMarketSnapshots(files, cache_folder).Result;
}

SeedingOutcome SeedEmbeddedMarketSnapshots(const std::filesystem::path& cache_folder) {
  return SeedEmbeddedMarketSnapshots(BuiltInWorld::BuiltInWorldFiles(), cache_folder);
}

SeedingOutcome SeedEmbeddedMarketSnapshots(Files files, const std::filesystem::path& cache_folder) {
  // The regions' files are read and checked by a few readers at the same time
  // (each region reads only its own cache files); the writes then follow
  // region by region. Three readers end a warm seeding before the main window
  // is made without slowing the window's own start beside them.
  constexpr auto& kRegions = Logic::MarketRegions::kMarketRegions;
  constexpr size_t kReaders = 3;
  std::array<RegionPlan, kRegions.size()> plans;
  SeedingOutcome outcome;
  std::vector<std::function<void()>> reads;
  for (size_t first = 0; first < kReaders; ++first) {
    reads.emplace_back([&plans, &outcome, files, &cache_folder, first] {
      for (size_t index = first; index < kRegions.size(); index += kReaders) {
        RegionPlan& plan = plans[index];
        plan.Market = PlanMarket(files, cache_folder, kRegions[index], outcome.KeptMarkets[index]);
        if (plan.Market) plan.Consumables = PlanConsumables(files, cache_folder, kRegions[index]);
      }
    });
  }
  Platform::Threads::RunConcurrently(reads);
  for (const RegionPlan& plan : plans) {
    if (auto written = WritePlan(cache_folder, plan); !written) {
      outcome.Result = std::move(written);
      break;
    }
  }
  return outcome;
}

}  // namespace Tracking::EmbeddedSnapshots
