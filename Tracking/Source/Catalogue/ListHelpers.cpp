// ListHelpers: the list rules of the tracking library.

#include "Tracking/Source/Catalogue/ListHelpers.hpp"

#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"

#include <algorithm>

namespace Tracking::ListHelpers {

// Filters, thins and converts lists for the tracking library; the filters drop what does not
// qualify instead of failing. The helpers share no state, and several leave the decision to
// others: MarketData judges item keys, IconKeys judges icon paths and ItemNames reads name files.
// RemoveGatheringEntries and ThinRatePoints change the caller's list, while the others return a
// new result. The two spot searches return pointers into the caller's vector, so those hold only
// while that vector lives and is not changed.
void RemoveGatheringEntries(std::vector<PageRecords::SpotEntry>& spots) {
  std::erase_if(spots, [](const PageRecords::SpotEntry& spot) { return spot.Activity == "gathering"; });
}

// The caller keeps start_count between batches so that the every-other-point pattern runs on
// across them. With a count of 3 and four points, the positions are 3 to 6, so indexes 1 and 3
// stay and the count becomes 7.
void ThinRatePoints(std::vector<PageRecords::SessionRatePoint>& points, std::uint64_t& start_count) {
  const std::uint64_t length = points.size();
  std::vector<PageRecords::SessionRatePoint> kept;
  kept.reserve(points.size() / 2 + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if ((start_count + i) % 2 == 0) kept.push_back(std::move(points[i]));
  }
  points = std::move(kept);
  // Advances by the length before thinning; the number kept would shift the parity for the next
  // batch.
  start_count += length;
}

std::vector<std::string> CollectTextValues(const std::vector<Json::Value>& values) {
  std::vector<std::string> texts;
  for (const Json::Value& value : values) {
    if (const std::string* text = value.AsString()) texts.push_back(*text);
  }
  return texts;
}

std::vector<std::string> ReadKeyedEntries(const std::vector<Json::Value>& values) {
  std::vector<std::string> keys;
  for (const Json::Value& value : values) {
    const Json::Value* key = value.Find("key");
    const std::string* text = key ? key->AsString() : nullptr;
    // The key is checked in its "_" form, before the conversion, and is otherwise copied as
    // written: "12_0" becomes "12:0", the form spot item keys use.
    if (!text || !MarketData::ParseItemMapKey(*text)) continue;
    std::string converted = *text;
    std::replace(converted.begin(), converted.end(), '_', ':');
    keys.push_back(std::move(converted));
  }
  return keys;
}

std::vector<std::string> KeepKnownBuffIds(const std::vector<std::string>& ids,
                                          const std::vector<PageRecords::BuffSummary>& buffs) {
  // The views point into the strings of `buffs`, which outlive this set, so no id is copied for
  // the lookup.
  std::set<std::string_view> known;
  for (const PageRecords::BuffSummary& buff : buffs) known.insert(buff.Id);
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (known.contains(id)) kept.push_back(id);
  }
  return kept;
}

std::vector<std::string> KeepValidIconPaths(const std::map<std::uint32_t, std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& [id, path] : paths) {
    // The resolved result serves only as a test; the path goes out as stored, and a path shared by
    // two ids appears twice.
    if (IconKeys::ResolveIconPath(path)) kept.push_back(path);
  }
  return kept;
}

std::vector<PickupEntry> KeepEntriesInSet(const std::vector<PickupEntry>& entries,
                                          const std::optional<std::set<std::uint32_t>>& items) {
  std::vector<PickupEntry> kept;
  if (!items) return kept;
  for (const PickupEntry& entry : entries) {
    if (items->contains(entry.ItemId)) kept.push_back(entry);
  }
  return kept;
}

std::vector<const PageRecords::SpotEntry*> FindSpotsByName(const std::vector<PageRecords::SpotEntry>& spots,
                                                         std::string_view name) {
  std::vector<const PageRecords::SpotEntry*> found;
  for (const PageRecords::SpotEntry& spot : spots) {
    if (spot.Name == name) found.push_back(&spot);
  }
  return found;
}

std::vector<std::pair<const PageRecords::SpotEntry*, bool>> CollectGrindingSpotMatches(
    const std::vector<PageRecords::SpotEntry>& spots, const std::set<std::uint32_t>& items) {
  std::vector<std::pair<const PageRecords::SpotEntry*, bool>> matches;
  for (const PageRecords::SpotEntry& spot : spots) {
    if (spot.Activity != "grinding") continue;
    // Spots without a match are skipped, so the bool is true in each returned pair.
    if (MarketData::ParseSpotItemKeys(spot.ItemKeys, items)) matches.emplace_back(&spot, true);
  }
  return matches;
}

std::vector<std::pair<std::uint32_t, std::string>> CollectItemNameEntries(const std::filesystem::path& cache_folder,
                                                                          std::size_t limit) {
  std::vector<std::pair<std::uint32_t, std::string>> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(cache_folder / "item-names", error);
  // A folder that is missing or cannot be opened gives an empty list, just as an empty folder
  // does.
  if (error) return names;
  std::size_t seen = 0;
  // A failed increment turns the iterator into the end iterator, so the listing stops there and
  // the names read so far are kept.
  for (const std::filesystem::directory_iterator end; entries != end && seen < limit; entries.increment(error)) {
    if (error) break;
    // Counted before the entry is read, so the limit bounds the work and not the result: with a
    // limit of 2 and an unreadable first entry, at most one name comes back.
    ++seen;
    if (auto entry = ItemNames::ReadItemNameCacheEntry(cache_folder, *entries)) names.push_back(std::move(*entry));
  }
  return names;
}

std::vector<std::pair<std::uint32_t, Logic::ValuationSnapshots::PriceBaseline>> ReadPickupPriceEvidence(
    const std::vector<PickupEntry>& entries, const Catalogue::ReferenceCatalogue& catalogue,
    std::string_view region) {
  std::vector<std::pair<std::uint32_t, Logic::ValuationSnapshots::PriceBaseline>> evidence;
  evidence.reserve(entries.size());
  for (const PickupEntry& entry : entries) {
    // Repeated item ids are looked up again and not merged, so the result lines up with `entries`
    // index by index.
    evidence.emplace_back(entry.ItemId, Catalogue::ReadItemPriceEvidence(catalogue, entry.ItemId, region));
  }
  return evidence;
}

std::string WritePickupEntriesJson(const std::vector<PickupEntry>& entries) {
  std::string out;
  Json::Writer writer(out);
  writer.StartArray();
  for (const PickupEntry& entry : entries) {
    writer.StartObject();
    writer.Key("ItemId");
    writer.Unsigned(entry.ItemId);
    writer.Key("Quantity");
    // Quantity is text in PickupEntry and stays a JSON string, while ItemId is written as a
    // number.
    writer.String(entry.Quantity);
    writer.EndObject();
  }
  writer.EndArray();
  return out;
}

}  // namespace Tracking::ListHelpers
