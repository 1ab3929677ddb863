// BuffPrices: buff pricing rules.

#include "Tracking/Source/Catalogue/BuffPrices.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace Tracking::BuffPrices {
namespace {

using Catalogue::ReferenceCatalogue;
using PageRecords::BuffSummary;

// Prices buffs from the catalogue and builds the priced page list, the list of items to quote and
// the checked selection on top of that. The price and its date come from two separate functions
// that try the sources in the same order, so a change to that order has to be made in both. Both
// start from the buff's raw JSON entry, where a missing member and one of the wrong type are
// treated alike. The catalogue is only read; results are copies.
const std::uint64_t* UnsignedMember(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  return value ? value->AsUnsigned() : nullptr;
}

std::string TextMember(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  return value && value->AsString() ? *value->AsString() : std::string();
}

// An id above UINT32_MAX is refused rather than cut, because a cut one would name another item:
// 4294967297 would become 1.
std::optional<std::uint32_t> MarketItemId(const Json::Value& entry) {
  const std::uint64_t* id = UnsignedMember(entry, "marketItemId");
  if (!id || *id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

// The fallback must name the requested region exactly. One without a region text is ignored, so a
// cost from elsewhere is not shown as this region's.
const Json::Value* RegionalFallback(const Json::Value& entry, std::string_view region) {
  const Json::Value* fallback = entry.Find("fallbackCost");
  if (!fallback || !fallback->AsObject()) return nullptr;
  const Json::Value* fallback_region = fallback->Find("region");
  return fallback_region && fallback_region->AsString() && *fallback_region->AsString() == region ? fallback : nullptr;
}

// BuffQuotes is keyed by item id alone, so region and name are compared as well; quotes left over
// from another region are thereby passed over. The pointer refers into the map and is valid only
// while that quote stays in it.
const PriceRecords::BuffQuote* MatchingQuote(const ReferenceCatalogue& catalogue, std::uint32_t item,
                                             const BuffSummary& buff, std::string_view region) {
  const auto quote = catalogue.BuffQuotes.find(item);
  if (quote == catalogue.BuffQuotes.end() || quote->second.Region != region || quote->second.Name != buff.Name)
    return nullptr;
  return &quote->second;
}

// "updatedAt" when present (read or not), else "retrievedAt".
std::optional<std::uint64_t> UpdatedOrRetrieved(const Json::Value& object) {
  if (const Json::Value* updated = object.Find("updatedAt")) return Catalogue::ReadPriceTimestamp(updated);
  return Catalogue::ReadPriceTimestamp(object.Find("retrievedAt"));
}

const Json::Value* RawEntry(const ReferenceCatalogue& catalogue, const BuffSummary& buff) {
  const auto entry = catalogue.BuffEntries.find(buff.Id);
  return entry == catalogue.BuffEntries.end() ? nullptr : &entry->second;
}

}  // namespace

BuffPrice ResolveBuffPrice(const ReferenceCatalogue& catalogue, const BuffSummary& buff, std::string_view region) {
  const Json::Value* entry = RawEntry(catalogue, buff);
  if (!entry) {
    // Without a raw entry only the summary's own decimal text can give a price, whatever the
    // region. Text that does not parse leaves the price unknown but keeps the source.
    if (buff.CostPerUse) {
      if (const auto cost = Logic::DecimalText::ParseDecimalU64(*buff.CostPerUse)) return {true, *cost, buff.CostSource};
    }
    return {false, 0, buff.CostSource};
  }
  // Tests the pointer, not the number, so a fixed cost of 0 is a known price and also wins over
  // the regional sources.
  if (const std::uint64_t* fixed = UnsignedMember(*entry, "fixedCost")) return {true, *fixed, TextMember(*entry, "source")};
  if (const auto item = MarketItemId(*entry)) {
    if (const auto* quote = MatchingQuote(catalogue, *item, buff, region)) return {true, quote->Price, quote->Source};
    // A row without an unsigned price does not end the search; the regional fallback below is
    // still tried.
    if (const auto row = catalogue.MarketRows.find(*item); row != catalogue.MarketRows.end()) {
      if (const std::uint64_t* price = UnsignedMember(row->second, "price"))
        return {true, *price, "Read-only " + std::string(region) + " cached market price"};
    }
  }
  if (const Json::Value* fallback = RegionalFallback(*entry, region)) {
    const std::uint64_t* price = UnsignedMember(*fallback, "price");
    // A fallback for the region ends the search even without a usable price, so its source text is
    // reported with Known false.
    return {price != nullptr, price ? *price : 0, TextMember(*fallback, "source")};
  }
  return {false, 0, "Price unavailable in selected region"};
}

// Each source keeps its date elsewhere: a fixed cost or fallback in its own JSON object, a quote
// in RetrievedAt, and a market row in the metadata shared by all rows. Without a raw entry there
// is no date, even if the summary gave a price.
std::optional<std::uint64_t> ReadBuffPriceDate(const ReferenceCatalogue& catalogue, const BuffSummary& buff,
                                               std::string_view region) {
  const Json::Value* entry = RawEntry(catalogue, buff);
  if (!entry) return std::nullopt;
  if (UnsignedMember(*entry, "fixedCost")) return UpdatedOrRetrieved(*entry);
  if (const auto item = MarketItemId(*entry)) {
    if (const auto* quote = MatchingQuote(catalogue, *item, buff, region)) {
      const auto time = Rfc3339::ParseRfc3339(quote->RetrievedAt);
      // A time before 1970 is negative and would turn into a huge number in the unsigned cast.
      if (!time || time->UnixMilliseconds() < 0) return std::nullopt;
      return static_cast<std::uint64_t>(time->UnixMilliseconds());
    }
    if (catalogue.MarketRows.contains(*item)) {
      if (!catalogue.MarketMetadata) return std::nullopt;
      return UpdatedOrRetrieved(*catalogue.MarketMetadata);
    }
  }
  if (const Json::Value* fallback = RegionalFallback(*entry, region)) return UpdatedOrRetrieved(*fallback);
  return std::nullopt;
}

CatalogueView DescribeBuffPrice(const ReferenceCatalogue& catalogue, std::string_view region) {
  CatalogueView view{catalogue.Spots, catalogue.Buffs, catalogue.Status};
  for (BuffSummary& buff : view.Buffs) {
    // Must run before the summary is overwritten, because it may read CostPerUse and CostSource.
    // The date lookup further down reads only Id and Name, so it can follow.
    const BuffPrice price = ResolveBuffPrice(catalogue, buff, region);
    buff.CostPerUse = price.Known ? std::optional(Catalogue::FormatItemId(price.Price)) : std::nullopt;
    buff.CostSource = price.Source;
    buff.CostRegion = std::string(region);
    const auto date = ReadBuffPriceDate(catalogue, buff, region);
    buff.RetrievedAt = date ? Rfc3339::FormatUnixMillisecondsUtc(*date) : std::nullopt;
  }
  return view;
}

std::vector<std::pair<std::uint32_t, std::string>> ReadBuffPriceRule(const ReferenceCatalogue& catalogue) {
  std::map<std::uint32_t, std::string> items;
  for (const auto& [id, entry] : catalogue.BuffEntries) {
    // A fixed cost is taken before any quote is looked at, so quoting its item would be wasted.
    if (UnsignedMember(entry, "fixedCost")) continue;
    const auto item = MarketItemId(entry);
    if (!item || *item == 0) continue;
    // Several buffs can share one item; the first in BuffEntries order supplies the name and later
    // ones are ignored. The map also gives the ascending order.
    items.try_emplace(*item, TextMember(entry, "name"));
  }
  return {items.begin(), items.end()};
}

Logic::Expected<std::vector<Logic::BuffCosts::SelectedBuff>> ValidateSelectedBuffs(
    const ReferenceCatalogue& catalogue, const std::vector<std::string>& buff_ids, std::string_view region) {
  if (buff_ids.size() > kMaxSelectedBuffIds) return Logic::Fail(ErrorCodes::kReferenceData, "Too many selected buffs.");
  std::set<std::string_view> seen;
  std::vector<const BuffSummary*> chosen;
  for (const std::string& id : buff_ids) {
    if (!seen.insert(id).second) return Logic::Fail(ErrorCodes::kReferenceData, "Duplicate selected buff.");
    const BuffSummary* buff = nullptr;
    for (const BuffSummary& candidate : catalogue.Buffs) {
      if (candidate.Id == id) buff = &candidate;
    }
    if (!buff) return Logic::Fail(ErrorCodes::kReferenceData, "Unknown selected buff.");
    // One buff per group: a later choice replaces the earlier one. Choosing A (group 1), B (no
    // group) and C (group 1) leaves B and C. Replaced buffs still counted towards the size limit
    // and the duplicate test.
    if (buff->Group) std::erase_if(chosen, [&](const BuffSummary* other) { return other->Group == buff->Group; });
    chosen.push_back(buff);
  }
  std::vector<Logic::BuffCosts::SelectedBuff> records;
  for (const BuffSummary* buff : chosen) {
    const BuffPrice price = ResolveBuffPrice(catalogue, *buff, region);
    Logic::BuffCosts::SelectedBuff record{.BuffId = buff->Id, .ChargeDenominator = buff->ChargeDenominator};
    // An unknown price stays empty instead of 0, since 0 means free and would excuse the buff from
    // the duration rule below.
    if (price.Known) record.CostPerUse = price.Price;
    if (buff->DurationMilliseconds) {
      // Duration text that does not parse is left empty, so the check below refuses the selection
      // unless the buff is free.
      if (auto duration = Logic::DecimalText::ParseDecimalU64(*buff->DurationMilliseconds))
        record.DurationMilliseconds = *duration;
    }
    record.Evidence.Region = std::string(region);
    record.Evidence.SourceId = price.Source;
    record.Evidence.SourceTimestampUnixMilliseconds = ReadBuffPriceDate(catalogue, *buff, region);
    records.push_back(std::move(record));
  }
  // The valuation accepts a buff without a duration (stored sessions keep
  // loading); a new selection needs one unless the buff is known to be free.
  const bool durations_known = std::all_of(records.begin(), records.end(), [](const auto& record) {
    return record.DurationMilliseconds || record.CostPerUse == std::optional<std::uint64_t>(0);
  });
  // CopySelectedBuffs is called only for its verdict; the copy is dropped and `records` itself is
  // returned. One unacceptable record refuses the whole selection.
  if (!durations_known || !Logic::BuffCosts::CopySelectedBuffs(records)) return Logic::Fail(ErrorCodes::kReferenceData, "Invalid selected buff evidence.");
  return records;
}

std::vector<std::string> KeepKnownBuffIds(const std::vector<std::string>& ids, const std::vector<BuffSummary>& buffs) {
  std::set<std::string_view> known;
  for (const BuffSummary& buff : buffs) known.insert(buff.Id);
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (known.contains(id)) kept.push_back(id);
  }
  return kept;
}

}  // namespace Tracking::BuffPrices
