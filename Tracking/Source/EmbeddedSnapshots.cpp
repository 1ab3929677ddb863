// EmbeddedSnapshots: built-in price snapshots and the start-up seeding.

#include "Tracking/Source/EmbeddedSnapshots.hpp"

#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Tracking/Source/BuiltInWorld.hpp"
#include "Tracking/Source/ConsumablePrices.hpp"
#include "Tracking/Source/MarketData.hpp"
#include "Tracking/Source/Rfc3339.hpp"

namespace Tracking::EmbeddedSnapshots {
namespace {

// Unpacks the gzip-compressed JSON price snapshots built into the program and uses them to fill
// the cache folder at start-up. LoadEmbeddedMarketSnapshots walks the market regions: for each it
// looks up both files, lets SeedMarket store the market snapshot if it is newer than the cached
// one, then lets SeedConsumables merge the consumable snapshot with the cache and store the result
// if items changed. The first error ends the walk, and what was saved before it stays on disk.
Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail("MarketData", message); }

Logic::Expected<void> SeedMarket(const SnapshotBytes& bytes, const std::filesystem::path& cache_folder,
                                 std::string_view region) {
  const Json::Value document = TRY(ReadEmbeddedGzipJson(bytes.Market, kMaxExpandedMarketBytes));
  const PriceRecords::MarketCandidate embedded = TRY(MarketData::ReadRegionalCandidate(document, region));
  // A cache that fails to load is not an error here; it counts as no cache and is replaced below.
  const auto cached = MarketData::LoadRegionalCache(cache_folder, region);
  const auto embedded_time = Rfc3339::ParseRfc3339(embedded.UpdatedAt);
  // A bad date in the embedded snapshot stops the seeding, while a bad date in the cached one only
  // makes that cache count as absent.
  if (!embedded_time) return Fail("Invalid embedded market date.");
  const auto cached_time = cached ? Rfc3339::ParseRfc3339(cached->UpdatedAt) : std::nullopt;
  // Only a strictly older cache is replaced. With equal times nothing is written, so a later start
  // with the same snapshot leaves the file alone.
  if (!cached_time || *cached_time < *embedded_time) TRY_VOID(MarketData::SaveRegionalCache(cache_folder, embedded));
  return {};
}

Logic::Expected<void> SeedConsumables(Files files, const std::filesystem::path& cache_folder, std::string_view region) {
  const PriceRecords::BuffCandidate embedded = TRY(ReadEmbeddedBuffSnapshot(files, region));
  auto loaded = ConsumablePrices::LoadConsumableCache(cache_folder, region);
  // Turns the load result into an optional and drops its error, so an unreadable cache is handled
  // like a missing one.
  const std::optional<PriceRecords::BuffCandidate> cached =
      loaded ? std::optional(std::move(*loaded)) : std::nullopt;
  const PriceRecords::BuffCandidate merged = TRY(ConsumablePrices::ValidateBuffSnapshot(cached, embedded));
  // Only the items are compared; a merge that leaves them equal causes no write, even if another
  // field differs.
  if (!cached || merged.Items != cached->Items) TRY_VOID(ConsumablePrices::SaveConsumableCache(cache_folder, merged));
  return {};
}

}  // namespace

Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(std::string_view region) {
  return EmbeddedSnapshotBytes(BuiltInWorld::BuiltInWorldFiles(), region);
}

Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(Files files, std::string_view region) {
  // The region becomes part of the file names below, so it is checked against the known regions
  // first.
  if (!Logic::MarketRegions::IsMarketRegion(region)) return Fail("Unsupported embedded price region.");
  const auto market = Platform::EmbeddedFiles::FindEmbeddedFile(files, "market-data/" + std::string(region) + ".qxdata");
  const auto consumables =
      Platform::EmbeddedFiles::FindEmbeddedFile(files, "buff-market/" + std::string(region) + ".qxdata");
  // Both files are required: a region with only one of them is refused as a whole.
  if (!market || !consumables) return Fail("Unsupported embedded price region.");
  return SnapshotBytes{*market, *consumables};
}

Logic::Expected<Json::Value> ReadEmbeddedGzipJson(std::string_view gzip, std::uint64_t limit) {
  // The limit applies to the expanded size, so a small input can't unpack into an unbounded amount
  // of memory. Unpacking and parsing errors share one message.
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
  // The document names its own region, and it must agree with the file name it was found under;
  // otherwise one region's prices would be cached as another's.
  if (candidate->Region != region) return Fail("Wrong embedded consumable region.");
  TRY_VOID(ConsumablePrices::ValidateBuffCache(*candidate));
  return std::move(*candidate);
}

Logic::Expected<void> LoadEmbeddedMarketSnapshots(const std::filesystem::path& cache_folder) {
  return LoadEmbeddedMarketSnapshots(BuiltInWorld::BuiltInWorldFiles(), cache_folder);
}

Logic::Expected<void> LoadEmbeddedMarketSnapshots(Files files, const std::filesystem::path& cache_folder) {
  for (const std::string_view region : Logic::MarketRegions::kMarketRegions) {
    // Looking up both files first means that a region lacking one fails before either of its
    // caches is touched.
    const SnapshotBytes bytes = TRY(EmbeddedSnapshotBytes(files, region));
    TRY_VOID(SeedMarket(bytes, cache_folder, region));
    // Runs after the market cache may already have been saved, so an error here can leave the
    // region with only its market part seeded.
    TRY_VOID(SeedConsumables(files, cache_folder, region));
  }
  return {};
}

}  // namespace Tracking::EmbeddedSnapshots
