#pragma once
// MarketData: the regional market snapshot's rules, its cache file
// ("<cache>/market-data/<REGION>.qxdata", gzip JSON) and two predicates other
// modules share (item map keys, spot item keys). Plain functions without
// state; the cache is only ever replaced whole, so concurrent readers see the
// old or the new file. Blocking file work; any thread.
//
// Every failure is "MarketData" with one of: "Invalid market region.",
// "Invalid or incomplete regional snapshot.", "Too many gathering spots.",
// "Invalid gathering ID.", "Invalid gathering name.", "Invalid gathering
// icon.", "Invalid gathering loot relationships.", "Invalid gathering
// metadata.", "Invalid cached item record.", "Invalid regional cache.",
// "No usable regional cache.", "Could not save regional cache; previous data
// retained.".

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace Tracking::MarketData {

using Logic::MarketRegions::kMarketRegions;
using Logic::MarketRegions::ValidateMarketRegion;
using PriceRecords::MarketCandidate;
using PriceRecords::MarketItem;

inline constexpr std::uint64_t kMinSnapshotItems = 100;
inline constexpr std::uint64_t kMaxSnapshotItems = 100'000;
inline constexpr std::size_t kMaxGatheringSpots = 1'000;
inline constexpr std::size_t kMaxSpotItemKeys = 1'000;
inline constexpr std::string_view kGatheringIdPrefix = "velmora-life-";

// True when the text is an RFC 3339 date-time (any offset) not before the epoch.
bool IsValidSnapshotTime(std::string_view text);

// True when the text is two unsigned 32-bit decimals (optional "+", leading
// zeros allowed) joined at its first "_".
bool ParseItemMapKey(std::string_view text);
// Whether `key` is exactly the item's map key: the decimal id, "_" and the
// decimal sub-key, without signs, blanks or leading zeros.
bool IsItemMapKeyOf(std::string_view key, std::uint32_t id, std::uint32_t sub_key);

// True when one of the keys is "<id>:0" with <id> an unsigned 32-bit decimal
// naming an item of `items`.
bool ParseSpotItemKeys(std::span<const std::string> item_keys, const std::set<std::uint32_t>& items);

// The checks every regional snapshot passes, in order; the first failure.
Logic::Expected<void> ValidateRegionalSnapshot(const MarketCandidate& candidate, std::string_view region);

// Decodes ("Invalid regional cache.") and validates a parsed document.
Logic::Expected<MarketCandidate> ReadRegionalCandidate(const Json::Value& document, std::string_view region);

// "<cache>/market-data/<REGION>.qxdata".
std::filesystem::path RegionalCachePath(const std::filesystem::path& cache_folder, std::string_view region);

// The region's usable cached snapshot.
Logic::Expected<MarketCandidate> LoadRegionalCache(const std::filesystem::path& cache_folder,
                                                   std::string_view region);

struct SavedRegionalCache;

// LoadRegionalCache, or the saved snapshot when `saved` is the file it would
// read: the same snapshot without a second parse of the bytes just written.
Logic::Expected<std::shared_ptr<const MarketCandidate>> TakeRegionalCache(
    const std::filesystem::path& cache_folder, std::string_view region, const SavedRegionalCache* saved);
// LoadRegionalCache in its two halves: the region file's bytes (nothing when
// it cannot be read or is over the compressed limit), and what the reader
// makes of such bytes. A caller holding bytes it decoded before can compare
// them with a new read instead of decoding the same bytes again.
std::optional<std::string> ReadRegionalCacheBytes(const std::filesystem::path& cache_folder, std::string_view region);
Logic::Expected<MarketCandidate> DecodeRegionalCache(std::string_view packed, std::string_view region);

// Validates and writes the candidate's own region file atomically.
Logic::Expected<void> SaveRegionalCache(const std::filesystem::path& cache_folder, const MarketCandidate& candidate);
// The same, giving back the file's bytes as written: what the cache reader
// reads back from them is the candidate itself.
Logic::Expected<std::string> SaveRegionalCacheKeepingBytes(const std::filesystem::path& cache_folder,
                                                           const MarketCandidate& candidate);

class CheckedRegionalSnapshot;
// The candidate once it passed ValidateRegionalSnapshot for `region`.
Logic::Expected<CheckedRegionalSnapshot> CheckRegionalSnapshot(MarketCandidate candidate, std::string_view region);

// A snapshot that passed ValidateRegionalSnapshot: only CheckRegionalSnapshot
// makes one and nothing can change it after, so it need not be checked
// again before it is saved. Copies share the snapshot.
class CheckedRegionalSnapshot {
 public:
  const MarketCandidate& Snapshot() const { return *snapshot_; }
  const std::shared_ptr<const MarketCandidate>& Shared() const { return snapshot_; }

 private:
  explicit CheckedRegionalSnapshot(std::shared_ptr<const MarketCandidate> snapshot) : snapshot_(std::move(snapshot)) {}
  friend Logic::Expected<CheckedRegionalSnapshot> CheckRegionalSnapshot(MarketCandidate candidate,
                                                                        std::string_view region);
  std::shared_ptr<const MarketCandidate> snapshot_;
};

// Writes the checked snapshot's own region file atomically.
Logic::Expected<void> SaveRegionalCache(const std::filesystem::path& cache_folder,
                                        const CheckedRegionalSnapshot& checked);

// The snapshot a saved file holds, with the check's proof when it was saved
// from a checked snapshot, so that its reader need not check it again.
class SavedSnapshot {
 public:
  SavedSnapshot(std::nullptr_t = nullptr) {}
  SavedSnapshot(std::shared_ptr<const MarketCandidate> snapshot) : snapshot_(std::move(snapshot)) {}
  SavedSnapshot(CheckedRegionalSnapshot checked) : snapshot_(checked.Shared()), checked_(std::move(checked)) {}

  explicit operator bool() const { return snapshot_ != nullptr; }
  const MarketCandidate* operator->() const { return snapshot_.get(); }
  const std::shared_ptr<const MarketCandidate>& Shared() const { return snapshot_; }
  // The proof, when there is one.
  const CheckedRegionalSnapshot* Checked() const { return checked_ ? &*checked_ : nullptr; }

 private:
  std::shared_ptr<const MarketCandidate> snapshot_;
  std::optional<CheckedRegionalSnapshot> checked_;
};

// A regional cache file just written and the snapshot it holds, so that its
// reader can take the snapshot instead of reading the file back.
struct SavedRegionalCache {
  std::filesystem::path File;
  SavedSnapshot Snapshot;
};

// The saved snapshot's proof when TakeRegionalCache took exactly that
// snapshot; nothing otherwise.
const CheckedRegionalSnapshot* CheckedTakenSnapshot(const SavedRegionalCache* saved,
                                                    const std::shared_ptr<const MarketCandidate>& taken);

}  // namespace Tracking::MarketData
