// LegacyValuation: valuation snapshots rebuilt from legacy session records.

#include "Tracking/Source/Legacy/LegacyValuation.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/LegacyPrices.hpp"
#include "Tracking/Source/Legacy/LegacyValues.hpp"

#include <limits>
#include <set>

namespace Tracking::LegacyValuation {
namespace {

using namespace Logic::ValuationSnapshots;
using LegacyValues::FindPresent;
using LegacyValues::ReadFlag;
using LegacyValues::ReadOptionalSafeInteger;
using LegacyValues::RequireObject;

// Returning the error wrapped as Unexpected lets one helper serve functions with different success
// types, since the wrapper converts to whichever ImportExpected the caller returns.
Logic::Unexpected<ImportError> Refuse(ImportError error) { return Logic::Unexpected(std::move(error)); }

// "valuationSettings": the tax settings and the region of every price entry.
struct LegacySettings {
  // Empty when the record has no settings object. ReadLegacyValuation then leaves the snapshot
  // untaxed by settings and also switches the reference repair off.
  std::optional<TaxSettings> Tax;
  // Copied into the evidence of the entries read from the record. It can be empty even when Tax is
  // set.
  std::optional<std::string> Region;
};

// A missing or null settings object gives two empty fields, while an empty object {} gives tax
// settings of 0, false, false. The difference matters because the mere presence of Tax can turn on
// the repair in BaselineInserter.
ImportExpected<LegacySettings> ReadValuationSettings(const Json::Value& record) {
  const Json::Value* settings = FindPresent(record, "valuationSettings");
  if (settings == nullptr) return LegacySettings{};
  TRY_VOID(RequireObject(*settings));
  TaxSettings tax;
  // The limit is exclusive, so 65,535 passes and 65,536 is refused before the cast could wrap it
  // to 0.
  tax.FamilyFame = static_cast<uint16_t>(
      TRY(LegacyValues::ReadOptionalBelow(*settings, "familyFame", 65'536,
                                          ImportError::InvalidLegacy("Family Fame exceeds u16 range")))
          .value_or(0));
  tax.ValuePack = TRY(ReadFlag(*settings, "valuePack", false));
  tax.MerchantRing = TRY(ReadFlag(*settings, "merchantRing", false));
  return LegacySettings{.Tax = tax, .Region = TRY(LegacyValues::ReadOptionalString(*settings, "region"))};
}

// An item id written as an object member name: "+" and leading zeros allowed.
ImportExpected<uint32_t> ParseMemberItemId(std::string_view name, ImportError not_a_number) {
  // The caller supplies the error for text that is no number, so the message tells a metadata key
  // from an override key. A number out of range reports "Item ID" for both.
  const std::optional<uint64_t> id = LegacyValues::ParseLenientU64(name);
  if (!id) return Refuse(std::move(not_a_number));
  // Checked before the narrowing cast: 4,294,967,296 would otherwise become item 0, and 0 itself
  // is no valid id.
  if (*id == 0 || *id > std::numeric_limits<uint32_t>::max()) {
    return Refuse(ImportError::InvalidLegacy("Item ID"));
  }
  return static_cast<uint32_t>(*id);
}

// Checks the shape of a whole price source before any entry is converted. InsertSourceEntries
// relies on this when it dereferences AsObject() without a test of its own. The fields inside each
// price object are not looked at here.
ImportExpected<void> ValidateBaselineSource(const Json::Value& source) {
  TRY_VOID(RequireObject(source));
  const Json::Object& members = *source.AsObject();
  if (members.size() > kMaxLegacyEntries) return Refuse(ImportError::InvalidLegacy("Metadata item limit"));
  for (const Json::Member& member : members) {
    // The parsed id is dropped, as only its validity counts here. Two spellings of one id, such as
    // "42" and "042", both pass and are caught later by InsertSourceEntries.
    TRY(ParseMemberItemId(member.Key, ImportError::InvalidLegacy("Metadata item ID")));
    TRY_VOID(RequireObject(member.Value));
  }
  return {};
}

// A missing "loot" and one that is not an array give the same error, but an empty array is
// accepted. The returned pointer refers into `record`, which must outlive it.
ImportExpected<const Json::Array*> FindLootArray(const Json::Value& record) {
  const Json::Value* loot = record.Find("loot");
  const Json::Array* elements = loot ? loot->AsArray() : nullptr;
  if (elements == nullptr) return Refuse(ImportError::InvalidLegacy("Loot array"));
  if (elements->size() > kMaxLegacyEntries) return Refuse(ImportError::InvalidLegacy("Loot item limit"));
  return elements;
}

// One loot element; `seen` collects the item ids met so far.
ImportExpected<LootLine> ReadLootElement(const Json::Value& element, std::set<uint32_t>& seen) {
  const Json::Value* item = element.Find("itemId");
  if (item == nullptr) return Refuse(ImportError::InvalidLegacy("Item ID"));
  const uint32_t item_id = TRY(LegacyValues::ReadItemId(*item));
  const Json::Value* quantity = element.Find("quantity");
  if (quantity == nullptr) return Refuse(ImportError::InvalidLegacy("Quantity"));
  const uint64_t units = TRY(LegacyValues::ReadQuantity(*quantity));
  // The order of the two tests matters little to the result, since either one ends the import. The
  // insert both records the id and detects a repeat: a second element with item 42 finds it in
  // `seen` and is refused rather than added to the first.
  if (units == 0 || !seen.insert(item_id).second) {
    return Refuse(ImportError::InvalidLegacy("Zero quantity or duplicate loot"));
  }
  return LootLine{.ItemId = item_id, .Quantity = units};
}

// Inserts the entries of one record, first passing each through the
// reference repair when the record's settings call for it.
class BaselineInserter {
 public:
  // Keeps a reference to the record, so the record must outlive the inserter. One inserter serves
  // both the source entries and the contribution entries of a record, which is what lets them
  // share a single read of "netSilver".
  BaselineInserter(const Json::Value& record, bool repair, std::optional<uint32_t> version)
      : record_(record), repair_(repair), version_(version) {}

  // Takes the entry by value because the repair may replace it as a whole before it is stored.
  ImportExpected<void> Insert(BaselineMap& baselines, PriceBaseline entry) {
    if (repair_) {
      // "netSilver" is read with the first entry, so a record without
      // entries never reads it.
      if (!net_silver_) net_silver_ = TRY(ReadOptionalSafeInteger(record_, "netSilver"));
      // Tests for presence, not size: a saved "netSilver" of 0 still leads to the repair, while a
      // missing or null one stores the entry as it was read.
      if (*net_silver_) {
        auto repaired = Logic::LegacyPrices::ConvertPriceRecord(entry, version_);
        if (!repaired) return Refuse(ImportError::InvalidLegacy("Reference repair"));
        entry = std::move(*repaired);
      }
    }
    // Reached with or without the repair, so a refused insert always ends the import instead of
    // dropping the entry.
    if (!InsertPriceBaseline(baselines, std::move(entry))) {
      return Refuse(ImportError::InvalidLegacy("Baseline"));
    }
    return {};
  }

 private:
  const Json::Value& record_;
  const bool repair_;
  const std::optional<uint32_t> version_;
  // The outer optional says whether the read has happened, the inner one whether the record has a
  // value. Flattening them would make an absent total look unread and cause a new lookup for each
  // entry.
  std::optional<std::optional<uint64_t>> net_silver_;  // Read once, on demand.
};

// Expects a source that has passed ValidateBaselineSource. Stops at the first bad entry, with the
// earlier ones already in `baselines`; the caller discards its unfinished snapshot then.
ImportExpected<void> InsertSourceEntries(const Json::Value& source,
                                         const std::optional<std::string>& region,
                                         BaselineInserter& inserter, BaselineMap& baselines) {
  for (const Json::Member& member : *source.AsObject()) {
    const uint32_t item_id =
        TRY(ParseMemberItemId(member.Key, ImportError::InvalidLegacy("Metadata item ID")));
    // Different member names can mean the same item: after "42" is stored, "+42" also parses to 42
    // and is refused here.
    if (baselines.contains(item_id)) return Refuse(ImportError::InvalidLegacy("Duplicate baseline ID"));
    TRY_VOID(inserter.Insert(baselines, TRY(ReadLegacyPriceRecord(item_id, member.Value, region))));
  }
  return {};
}

// Widens a saved amount to the 128-bit type of the price record. An absent amount stays empty and
// is not turned into 0, which would be a real contribution of nothing.
ImportExpected<std::optional<Logic::LegacyPrices::U128>> ReadContribution(const Json::Value& element,
                                                                          std::string_view key) {
  const std::optional<uint64_t> value = TRY(ReadOptionalSafeInteger(element, key));
  if (!value) return std::optional<Logic::LegacyPrices::U128>();
  return std::optional<Logic::LegacyPrices::U128>(*value);
}

// Entries for the loot items the source did not price, from their saved contributions.
ImportExpected<void> InsertContributionEntries(const Json::Array& loot,
                                               const std::optional<std::string>& region,
                                               BaselineInserter& inserter, BaselineMap& baselines) {
  std::set<uint32_t> seen;
  for (const Json::Value& element : loot) {
    // Read before the check for an existing entry, so a malformed or repeated loot element fails
    // even when the source has already priced its item.
    const LootLine line = TRY(ReadLootElement(element, seen));
    // The entry from the source wins, and the saved contributions of this line are then not read
    // at all.
    if (baselines.contains(line.ItemId)) continue;
    // The quantity goes along because the contributions belong to the whole line, not to one unit.
    Logic::LegacyPrices::LegacyPriceRecord legacy{.ItemId = line.ItemId, .Quantity = line.Quantity};
    legacy.GrossContribution = TRY(ReadContribution(element, "grossContribution"));
    legacy.NetContribution = TRY(ReadContribution(element, "netContribution"));
    legacy.DefaultUnitPrice = TRY(ReadOptionalSafeInteger(element, "defaultUnitPrice"));
    legacy.MarketPrice = TRY(ReadOptionalSafeInteger(element, "marketPrice"));
    legacy.VendorPrice = TRY(ReadOptionalSafeInteger(element, "vendorPrice"));
    legacy.ReferencePrice = TRY(ReadOptionalSafeInteger(element, "referencePrice"));
    // This source id keeps entries derived from contributions distinguishable from those read by
    // ReadLegacyPriceRecord.
    legacy.Evidence = PriceEvidence{.Region = region, .SourceId = "Legacy saved contributions"};
    auto converted = Logic::LegacyPrices::ConvertLegacyPrice(legacy);
    if (!converted) return Refuse(ImportError::InvalidLegacy("Historical baseline"));
    TRY_VOID(inserter.Insert(baselines, std::move(*converted)));
  }
  return {};
}

// Must run after the baselines are filled, because it adds an entry only for items that have none
// yet. Missing or null overrides leave the snapshot as it is.
ImportExpected<void> ReadOverrides(const Json::Value& record, ValuationSnapshot& snapshot) {
  const Json::Value* overrides = FindPresent(record, "priceOverrides");
  if (overrides == nullptr) return {};
  TRY_VOID(RequireObject(*overrides));
  if (overrides->AsObject()->size() > kMaxLegacyEntries) {
    return Refuse(ImportError::InvalidLegacy("Override limit"));
  }
  std::set<uint32_t> seen;
  for (const Json::Member& member : *overrides->AsObject()) {
    const uint32_t item_id = TRY(ParseMemberItemId(member.Key, ImportError::InvalidLegacy("Override ID")));
    // Needs its own set: an item that already has a baseline is normal here, so only a second
    // override, such as "7" and then "07", counts as a duplicate.
    if (!seen.insert(item_id).second) return Refuse(ImportError::InvalidLegacy("Duplicate override ID"));
    // The insert runs only when the lookup finds nothing. It adds a bare entry without a price, so
    // that the override has a baseline to belong to, and it bypasses BaselineInserter and its
    // repair.
    if (FindPriceBaseline(snapshot.ItemBaselines, item_id) == nullptr &&
        !InsertPriceBaseline(snapshot.ItemBaselines, PriceBaseline{.ItemID = item_id})) {
      return Refuse(ImportError::InvalidLegacy("Override baseline"));
    }
    const uint64_t unit_price = TRY(LegacyValues::ReadSafeInteger(member.Value));
    if (!SetPriceOverride(snapshot, item_id, unit_price)) return Refuse(ImportError::InvalidLegacy("Override"));
  }
  return {};
}

}  // namespace

// Keeps the lines in the order of the array. One bad element refuses the whole loot, so no
// shortened list is returned.
ImportExpected<std::vector<LootLine>> ReadLegacyLoot(const Json::Value& record) {
  const Json::Array* elements = TRY(FindLootArray(record));
  std::vector<LootLine> loot;
  loot.reserve(elements->size());
  std::set<uint32_t> seen;
  for (const Json::Value& element : *elements) loot.push_back(TRY(ReadLootElement(element, seen)));
  return loot;
}

// The id comes from the caller, as a price object is stored under its id. Absent prices stay empty
// instead of becoming 0.
ImportExpected<PriceBaseline> ReadLegacyPriceRecord(uint32_t item_id, const Json::Value& value,
                                                    const std::optional<std::string>& region) {
  TRY_VOID(RequireObject(value));
  PriceBaseline entry{.ItemID = item_id};
  entry.ItemPrice = TRY(ReadOptionalSafeInteger(value, "price"));
  // Depends on presence: a recorded price of 0 is still Recorded, and only an absent or null price
  // is Unknown.
  entry.ItemPriceSource = entry.ItemPrice ? ItemPriceSource::Recorded : ItemPriceSource::Unknown;
  // A "taxRule" takes precedence over both flags, which are then not read: {"taxRule": 1,
  // "untaxed": true} gives TaxableMarket. With no rule and no flag set, the entry keeps its
  // default treatment.
  if (const std::optional<uint64_t> rule = TRY(ReadOptionalSafeInteger(value, "taxRule"))) {
    constexpr ItemTaxTreatment kRules[] = {ItemTaxTreatment::Untaxed, ItemTaxTreatment::TaxableMarket,
                                           ItemTaxTreatment::TaxableReference};
    // Guards the index into the three-element table, so 2 selects TaxableReference and 3 is
    // refused.
    if (*rule > 2) return Refuse(ImportError::InvalidLegacy("Unsupported tax rule"));
    entry.ItemTaxTreatment = kRules[*rule];
  } else if (TRY(ReadFlag(value, "untaxed", false))) {
    // Tested before "marketTax", so a record with both flags true becomes Untaxed.
    entry.ItemTaxTreatment = ItemTaxTreatment::Untaxed;
  } else if (TRY(ReadFlag(value, "marketTax", false))) {
    entry.ItemTaxTreatment = ItemTaxTreatment::TaxableMarket;
  }
  entry.MarketUnitPrice = TRY(ReadOptionalSafeInteger(value, "marketPrice"));
  entry.VendorUnitPrice = TRY(ReadOptionalSafeInteger(value, "vendorPrice"));
  entry.ReferenceUnitPrice = TRY(ReadOptionalSafeInteger(value, "referencePrice"));
  entry.Evidence = PriceEvidence{.Region = region, .SourceId = "Legacy recorded valuation"};
  return entry;
}

// Checks settings, sources, loot and version first, then fills the snapshot in a fixed order:
// source entries, contributions for the gaps, overrides last. An error at any point returns no
// snapshot.
ImportExpected<ValuationSnapshot> ReadLegacyValuation(const Json::Value& record,
                                                      const Json::Value* metadata) {
  const LegacySettings settings = TRY(ReadValuationSettings(record));
  const Json::Value* baseline = FindPresent(record, "valuationBaseline");
  if (baseline != nullptr) TRY_VOID(ValidateBaselineSource(*baseline));
  // Validated even when the record's own baseline will be used, so malformed metadata ends the
  // import either way.
  if (metadata != nullptr) TRY_VOID(ValidateBaselineSource(*metadata));
  const Json::Array* loot = TRY(FindLootArray(record));
  // The exclusive limit of 2^32 means that the cast to 32 bits below loses nothing.
  const std::optional<uint64_t> version = TRY(LegacyValues::ReadOptionalBelow(
      record, "valuationVersion", uint64_t{1} << 32, ImportError::InvalidLegacy("Valuation version")));
  const std::optional<uint32_t> version32 =
      version ? std::optional<uint32_t>(static_cast<uint32_t>(*version)) : std::nullopt;
  // The two sources are never merged. An item missing from "valuationBaseline" is priced from its
  // loot contributions, not from `metadata`.
  const Json::Value* source = baseline != nullptr ? baseline : metadata;

  ValuationSnapshot snapshot;
  snapshot.TaxSettings = settings.Tax;
  // The repair needs tax settings and a version that is absent, 0 or 1. Version 2 with settings,
  // or version 1 without them, stores entries unrepaired.
  BaselineInserter inserter(record, settings.Tax.has_value() && (!version || *version <= 1), version32);
  if (source != nullptr) {
    TRY_VOID(InsertSourceEntries(*source, settings.Region, inserter, snapshot.ItemBaselines));
  }
  // Has to follow the source entries, since it skips the items they have already priced.
  TRY_VOID(InsertContributionEntries(*loot, settings.Region, inserter, snapshot.ItemBaselines));
  TRY_VOID(ReadOverrides(record, snapshot));
  return snapshot;
}

// An early plain return means that the recovery does not apply, and it leaves `valuation`
// unchanged without a warning.
ImportExpected<void> RecoverSavedMetadata(const Json::Value& record, const Json::Value& metadata,
                                          const std::vector<LootLine>& loot,
                                          ValuationSnapshot& valuation) {
  for (const LootLine& line : loot) {
    const PriceBaseline* entry = FindPriceBaseline(valuation.ItemBaselines, line.ItemId);
    // One loot item that has a price, or has no entry, rules out the recovery for the whole
    // record.
    if (entry == nullptr || entry->ItemPrice) return {};
  }
  // The merge and the valuation work on a copy, so a result that fails the comparison below leaves
  // no trace in the caller's snapshot.
  ValuationSnapshot copy = valuation;
  const std::optional<std::string> region =
      copy.ItemBaselines.empty() ? std::nullopt : copy.ItemBaselines.begin()->second.Evidence.Region;
  std::vector<PriceBaseline> entries;
  entries.reserve(loot.size());
  for (const LootLine& line : loot) {
    // Every loot item needs a saved record. One that is missing ends the attempt, so a partly
    // recovered set is not kept.
    const Json::Value* member = metadata.Find(Logic::DecimalText::FormatDecimalU64(line.ItemId));
    if (member == nullptr) return {};
    auto entry = ReadLegacyPriceRecord(line.ItemId, *member, region);
    if (!entry) return {};  // An unreadable saved record abandons the recovery silently.
    entries.push_back(std::move(*entry));
  }
  if (!Logic::LegacyPrices::ImportLegacyBaselines(copy, entries)) {
    return Refuse(ImportError::InvalidLegacy("Saved metadata recovery"));
  }
  // The totals are read only after the merge, so a malformed one is an error only when the
  // recovery gets this far.
  const std::optional<uint64_t> gross = TRY(ReadOptionalSafeInteger(record, "grossSilver"));
  const std::optional<uint64_t> net = TRY(ReadOptionalSafeInteger(record, "netSilver"));
  const auto valued = Logic::LootValues::ValueLoot(loot, copy);
  // An incomplete total covers just the known part and could match by chance, so both must be
  // complete before they are compared.
  if (!valued || !valued->GrossComplete || !valued->NetComplete || !gross || !net) return {};
  // Both totals must agree to the unit. Three items at 1,200 untaxed give 3,600; a saved gross of
  // 3,599 rejects the recovered prices.
  if (valued->KnownGross != *gross || valued->KnownNet != *net) return {};
  valuation = std::move(copy);
  return {};
}

}  // namespace Tracking::LegacyValuation
