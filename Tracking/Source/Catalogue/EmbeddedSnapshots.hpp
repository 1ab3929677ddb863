#pragma once
// EmbeddedSnapshots: the per-region market and consumable price snapshots
// built into the executable, and the start-up seeding that writes them into
// the cache folder where the cache holds nothing usable or something older.
// Runs once at start-up, before anything else writes the caches. Blocking
// file work; any thread (the seeding reads the regions on threads of its own).
//
// Failures, code "MarketData": "Unsupported embedded price region.",
// "Invalid embedded regional snapshot.", "Invalid embedded consumable
// snapshot.", "Wrong embedded consumable region.", "Invalid embedded market
// date.", and the cache writers' own messages.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/EmbeddedFiles.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace Tracking::EmbeddedSnapshots {

using Files = std::span<const Platform::EmbeddedFiles::EmbeddedFile>;

inline constexpr std::uint64_t kMaxExpandedMarketBytes = 16'777'216;
inline constexpr std::uint64_t kMaxExpandedConsumableBytes = 1'048'576;

struct SnapshotBytes {
  std::string_view Market;       // gzip JSON MarketCandidate.
  std::string_view Consumables;  // gzip JSON BuffCandidate.
};

// The region's two gzip streams (from the built-in world unless `files` is given).
Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(std::string_view region);
Logic::Expected<SnapshotBytes> EmbeddedSnapshotBytes(Files files, std::string_view region);

// Gunzip within `limit` and strict JSON; any failure "Invalid embedded regional snapshot.".
Logic::Expected<Json::Value> ReadEmbeddedGzipJson(std::string_view gzip, std::uint64_t limit);

Logic::Expected<PriceRecords::BuffCandidate> ReadEmbeddedBuffSnapshot(std::string_view region);
Logic::Expected<PriceRecords::BuffCandidate> ReadEmbeddedBuffSnapshot(Files files, std::string_view region);

// Seeds every region in order; the first failure stops and is returned (the
// regions before it keep what was written for them, later ones get nothing).
Logic::Expected<void> LoadEmbeddedMarketSnapshots(const std::filesystem::path& cache_folder);
Logic::Expected<void> LoadEmbeddedMarketSnapshots(Files files, const std::filesystem::path& cache_folder);

// The same seeding, with the market caches it read and left as they were, so
// that the start-up's price read need not read them again.
struct SeedingOutcome {
  Logic::Expected<void> Result;
  // By index in kMarketRegions: the region's market cache as
  // MarketData::LoadRegionalCache read it, where the seeding did not write
  // it; none where it wrote it or never got to compare it.
  std::array<std::optional<PriceRecords::MarketCandidate>, Logic::MarketRegions::kMarketRegions.size()> KeptMarkets;
};
SeedingOutcome SeedEmbeddedMarketSnapshots(const std::filesystem::path& cache_folder);
SeedingOutcome SeedEmbeddedMarketSnapshots(Files files, const std::filesystem::path& cache_folder);

}  // namespace Tracking::EmbeddedSnapshots
