#pragma once
// Catalogue: the reference data the tracking engine holds (items, tooltips,
// farming spots, buffs, the region's market rows and consumable quotes) and
// the lookups it asks of it; also the item-name table's record. The
// catalogue is built by ReferenceBundle, merged with the region's caches
// here, and owned by the tracking worker: replaced whole, never patched from
// another thread. Thread: the tracking worker.
//
//   auto catalogue = LoadReferenceCatalogue(cache_folder, "EU");
//   const auto baseline = ReadItemPriceEvidence(catalogue, 44000, "EU");

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tracking::MarketData {
class CheckedRegionalSnapshot;
}  // namespace Tracking::MarketData

namespace Tracking::Catalogue {

struct CatalogueItem {
  std::string Name;
  std::string IconKey;

  friend bool operator==(const CatalogueItem&, const CatalogueItem&) = default;
};

struct ItemTooltip {
  std::uint8_t Kind = 0;  // 17 marks vendor trash.
  std::uint64_t VendorPrice = 0;

  friend bool operator==(const ItemTooltip&, const ItemTooltip&) = default;
};

inline constexpr std::uint8_t kTrashKind = 17;

struct ReferenceCatalogue {
  std::vector<PageRecords::SpotEntry> Spots;
  std::vector<PageRecords::BuffSummary> Buffs;
  std::string Status;
  std::optional<Json::Value> MarketMetadata;  // {"region", "source", "updatedAt"} of the applied snapshot.
  std::map<std::uint32_t, Json::Value> MarketRows;  // Sub-key 0 rows by item id.
  std::map<std::uint32_t, CatalogueItem> Items;
  std::map<std::string, Json::Value> BuffEntries;  // Each buff's raw entry by id.
  std::map<std::uint32_t, ItemTooltip> Tooltips;
  std::map<std::uint32_t, PriceRecords::BuffQuote> BuffQuotes;
  std::set<std::string> IconPaths;
};

// One item's name and the key of its icon.
struct ItemNameEntry {
  std::string Name;
  std::optional<std::string> IconKey;

  friend bool operator==(const ItemNameEntry&, const ItemNameEntry&) = default;
};

struct ItemNameTable {
  std::string Status;
  std::optional<std::filesystem::path> CacheFolder;
  std::map<std::uint32_t, ItemNameEntry> Names;
  std::map<std::uint32_t, CatalogueItem> CatalogueItems;  // The catalogue's items it was built from.
};

// The built-in bundle bytes, the two folders tried before it, for the loader.
struct BundleSources {
  std::optional<std::filesystem::path> RuntimeFolder;     // Nothing when it cannot be resolved.
  std::optional<std::filesystem::path> ExecutableFolder;  // "Resources" beside the executable.
  std::string_view BuiltIn;
};
// The process's sources (RuntimeResources).
BundleSources CurrentBundleSources();

// The bundle from the runtime-resource folder, else "Resources" beside the
// executable, else the built-in copy, else an empty catalogue whose Status is
// the built-in copy's error; then ApplyRegionalMarketCaches. Never fails.
ReferenceCatalogue LoadReferenceCatalogue(const std::optional<std::filesystem::path>& cache_folder,
                                          std::string_view region);
ReferenceCatalogue LoadReferenceCatalogue(const BundleSources& sources,
                                          const std::optional<std::filesystem::path>& cache_folder,
                                          std::string_view region);

// The items of the bundle LoadReferenceCatalogue would take, without a cache
// folder, from the same sources in the same order. `memo` keeps the bytes
// the items were last parsed from: the same bytes again give the same items
// without parsing, other bytes are parsed and replace it. The result stays
// valid until the next call with the same memo.
struct BundleItemsMemo {
  std::optional<std::string> Bytes;  // Nothing until a bundle parsed.
  std::map<std::uint32_t, CatalogueItem> Items;
};
const std::map<std::uint32_t, CatalogueItem>& ReadBundleItems(const BundleSources& sources, BundleItemsMemo& memo);

// The consumable cache file a price reload last decoded: its region, its
// bytes and the quotes they hold. The same bytes of the same region again
// give the same quotes without decoding; anything else is decoded and
// replaces it.
struct BuffCacheMemo {
  std::string Region;
  std::optional<std::string> Bytes;  // Nothing until a cache decoded.
  std::map<std::uint32_t, PriceRecords::BuffQuote> Items;
};

// What one price reload's item names keep for the next: the bundle's items
// and the icon key (or none) of each icon path the last snapshot named; and
// the consumable cache it last took.
struct ItemNameMemo {
  BundleItemsMemo Bundle;
  std::unordered_map<std::string, std::optional<std::string>> IconKeys;
  BuffCacheMemo BuffCache;
};

// The region's consumable quotes, then its market snapshot (rows, gathering
// spots, metadata, status); a missing cache keeps rows of the same region
// only. Reports nothing.
void ApplyRegionalMarketCaches(ReferenceCatalogue& catalogue,
                               const std::optional<std::filesystem::path>& cache_folder, std::string_view region);
void ApplyBuffMarketCache(ReferenceCatalogue& catalogue, const std::optional<std::filesystem::path>& cache_folder,
                          std::string_view region);
// The same, with the quotes of a cache read before taken from `memo`.
void ApplyBuffMarketCache(ReferenceCatalogue& catalogue, const std::optional<std::filesystem::path>& cache_folder,
                          std::string_view region, BuffCacheMemo& memo);

// Takes a validated snapshot's rows, gathering spots and metadata; on any
// error nothing changes ("ReferenceData" / "Invalid market row." or the
// snapshot check's own error).
Logic::Expected<void> ParseMarketRows(ReferenceCatalogue& catalogue, const PriceRecords::MarketCandidate& snapshot);
// The same for a snapshot the check has passed already: it cannot fail.
void ParseMarketRows(ReferenceCatalogue& catalogue, const MarketData::CheckedRegionalSnapshot& checked);

const PageRecords::SpotEntry* FindCatalogueEntry(const ReferenceCatalogue& catalogue, std::string_view spot_id);
std::string ItemCategoryName(const ReferenceCatalogue& catalogue, std::uint32_t item_id);
bool IsTrashItem(const ReferenceCatalogue& catalogue, std::uint32_t item_id);
std::optional<std::uint8_t> LookupItemGrade(const ReferenceCatalogue& catalogue, std::uint32_t item_id);
Logic::ValuationSnapshots::PriceBaseline ReadItemPriceEvidence(const ReferenceCatalogue& catalogue,
                                                               std::uint32_t item_id, std::string_view region);
// Unix milliseconds of an unsigned integer or an RFC 3339 text not before 1970.
std::optional<std::uint64_t> ReadPriceTimestamp(const Json::Value* value);

// The canonical decimal form of an item id or amount.
std::string FormatItemId(std::uint64_t value);

// Removes, in place, every spot whose Activity is exactly "gathering"; the
// others keep their order. A regional snapshot's spots replace them.
void RemoveGatheringEntries(std::vector<PageRecords::SpotEntry>& spots);

// The texts of the values that are JSON strings, in order; other values are
// skipped.
std::vector<std::string> CollectTextValues(const std::vector<Json::Value>& values);

}  // namespace Tracking::Catalogue
