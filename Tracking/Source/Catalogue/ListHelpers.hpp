#pragma once
// ListHelpers: small list operations of the tracking library whose rules
// their callers rely on (which entries stay, in which order, with what
// limit). None reports an error: an entry that does not qualify is left
// out. Pure except CollectItemNameEntries, which reads a folder. Any thread.

#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tracking::ListHelpers {

using CaptureProtocol::PickupEntry;

// Removes, in place, every spot whose Activity is exactly "gathering".
void RemoveGatheringEntries(std::vector<PageRecords::SpotEntry>& spots);

// Keeps the entries at even positions counted from `start_count`; the count
// advances by the list's original length.
void ThinRatePoints(std::vector<PageRecords::SessionRatePoint>& points, std::uint64_t& start_count);

// The texts of the values that are JSON strings, in order.
std::vector<std::string> CollectTextValues(const std::vector<Json::Value>& values);

// For each object whose "key" is a text ParseItemMapKey accepts, the text
// with every "_" replaced by ":", in order; duplicates kept.
std::vector<std::string> ReadKeyedEntries(const std::vector<Json::Value>& values);

// The texts naming a buff of the catalogue, in their order.
std::vector<std::string> KeepKnownBuffIds(const std::vector<std::string>& ids,
                                          const std::vector<PageRecords::BuffSummary>& buffs);

// The icon paths ResolveIconPath accepts, in ascending item-id order.
std::vector<std::string> KeepValidIconPaths(const std::map<std::uint32_t, std::string>& paths);

// The entries whose item is in the set; no set or an empty set: none.
std::vector<PickupEntry> KeepEntriesInSet(const std::vector<PickupEntry>& entries,
                                          const std::optional<std::set<std::uint32_t>>& items);

// The spots named exactly `name`, in order.
std::vector<const PageRecords::SpotEntry*> FindSpotsByName(const std::vector<PageRecords::SpotEntry>& spots,
                                                         std::string_view name);

// The grinding spots whose item keys match the set (ParseSpotItemKeys), in
// order, each with the match's answer.
std::vector<std::pair<const PageRecords::SpotEntry*, bool>> CollectGrindingSpotMatches(
    const std::vector<PageRecords::SpotEntry>& spots, const std::set<std::uint32_t>& items);

// The names ReadItemNameCacheEntry accepts among the first `limit` entries of
// the folder listing; unreadable entries count towards the limit.
std::vector<std::pair<std::uint32_t, std::string>> CollectItemNameEntries(const std::filesystem::path& cache_folder,
                                                                          std::size_t limit);

// For each entry, in order, its item id and price evidence in the region.
std::vector<std::pair<std::uint32_t, Logic::ValuationSnapshots::PriceBaseline>> ReadPickupPriceEvidence(
    const std::vector<PickupEntry>& entries, const Catalogue::ReferenceCatalogue& catalogue,
    std::string_view region);

// "[" + {"ItemId":7,"Quantity":"2"} objects joined by "," + "]".
std::string WritePickupEntriesJson(const std::vector<PickupEntry>& entries);

}  // namespace Tracking::ListHelpers
