#pragma once
// ItemNames: the item-name table of the tracking engine. It starts from the
// reference bundle's names; three fixed names and the on-disk cache
// ("<cache>/item-names/<id>.txt") fill the ids the bundle lacks; the region's
// market snapshot then overrides every name it carries. Also the reader of
// the item database's pages. The table belongs to the tracking worker; the
// file functions are blocking and may run on any thread.
//
// Errors, code "ItemMetadata": "Invalid item identity.", "Item name cache
// unavailable.", "Could not save item name.", "Could not publish item name.",
// "Invalid item metadata encoding.", "No matching item name in Quillmere
// metadata.".

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tracking::ItemNames {

inline constexpr std::size_t kMaxItemNameBytes = 255;
inline constexpr std::size_t kMaxCacheEntriesRead = 4'096;

// At most 255 bytes of UTF-8, not blank, no control character, not digits alone.
bool IsValidItemName(std::string_view name);

// The cached name of the id, or nothing when missing, unreadable or invalid.
std::optional<std::string> ReadCachedItemName(const std::filesystem::path& cache_folder, std::uint32_t id);

// Writes "<cache>/item-names/<id>.txt" through a temporary ".name-" file.
Logic::Expected<void> SaveItemName(const std::filesystem::path& cache_folder, std::uint32_t id, std::string_view name);

// The id and name of one entry of the "item-names" folder: a file named by an
// unsigned 32-bit decimal (optional "+", leading zeros allowed, not 0) and
// ".txt", holding a valid name.
std::optional<std::pair<std::uint32_t, std::string>> ReadItemNameCacheEntry(
    const std::optional<std::filesystem::path>& cache_folder, const std::filesystem::directory_entry& entry);

// The names ReadItemNameCacheEntry accepts among the first `limit` entries of
// the "item-names" folder's listing; unreadable entries count towards the
// limit and are skipped.
std::vector<std::pair<std::uint32_t, std::string>> CollectItemNameEntries(const std::filesystem::path& cache_folder,
                                                                          std::size_t limit);

// Adds the name unless the id is 0, the name invalid or the id already named.
bool AddItemName(Catalogue::ItemNameTable& table, std::uint32_t id, std::string_view name);

// Rebuilds Names and Status for the region.
void BuildItemNameTable(Catalogue::ItemNameTable& table, std::string_view region);

// A new table from the catalogue's items, built for the region.
Catalogue::ItemNameTable ReportItemAssetStatus(std::optional<std::filesystem::path> cache_folder,
                                               std::string_view region,
                                               const Catalogue::ReferenceCatalogue& catalogue);

// The table of a freshly loaded catalogue (without regional caches).
Catalogue::ItemNameTable LoadItemCatalogue(const std::optional<std::filesystem::path>& cache_folder,
                                           std::string_view region);
// The same table, given the region's cached snapshot as LoadRegionalCache
// read it, with the bundle's items and the snapshot's icon keys read
// through `memo`, which then holds this snapshot's icon keys.
Catalogue::ItemNameTable LoadItemCatalogue(const std::filesystem::path& cache_folder, std::string_view region,
                                           const PriceRecords::MarketCandidate& snapshot,
                                           Catalogue::ItemNameMemo& memo);
// The same, taking the items of `replaced` (the table the new one replaces)
// rather than a copy when they are the bundle's items already.
Catalogue::ItemNameTable LoadItemCatalogue(const std::filesystem::path& cache_folder, std::string_view region,
                                           const PriceRecords::MarketCandidate& snapshot,
                                           Catalogue::ItemNameMemo& memo, Catalogue::ItemNameTable&& replaced);

// The name an item page's JSON-LD block gives the item.
Logic::Expected<std::string> ParseItemNamePage(std::string_view page, std::uint32_t id);

// HTML character references decoded, in at most two passes.
std::string DecodeHtmlEntities(std::string_view text);

}  // namespace Tracking::ItemNames
