// LegacyPrices: contribution records to baselines, the reference repair and
// the all-or-nothing baseline import.

#include "Logic/Source/LegacyPrices.hpp"

#include <limits>
#include <set>

namespace Logic::LegacyPrices {
namespace {

using ValuationSnapshots::IsConsistentBaseline;
using ValuationSnapshots::ItemPriceSource;
using ValuationSnapshots::ItemTaxTreatment;
using ValuationSnapshots::PriceBaseline;
using ValuationSnapshots::PriceBaselineError;

// Wraps the code so that one helper serves both result types here, Expected<void> and
// Expected<PriceBaseline>.
Unexpected<PriceBaselineError> Fail(PriceBaselineError error) { return Unexpected(error); }

// gross / quantity when the gross contribution divides exactly into a 64-bit
// unit price, else the recorded default.
std::optional<std::uint64_t> RecordedUnitPrice(const LegacyPriceRecord& record) {
  // The division needs a non-zero Quantity; ConvertLegacyPrice rejects 0 before it calls this.
  if (record.GrossContribution) {
    const U128 gross = *record.GrossContribution;
    const U128 quantity = record.Quantity;
    const U128 unit = gross / quantity;
    // A gross of 1,000 over 4 units gives 250. A gross of 1,001 leaves remainder 1, so no whole
    // unit price explains it and the default is used. The upper bound keeps the cast below from
    // cutting off high bits.
    if (gross % quantity == 0 && unit <= std::numeric_limits<std::uint64_t>::max()) {
      return static_cast<std::uint64_t>(unit);
    }
  }
  // May itself be empty; the caller then moves on to the market price.
  return record.DefaultUnitPrice;
}

// Tests the prices in the same order as the fallback chain in ConvertLegacyPrice, so the source
// names the price that was really taken. Change both together. Recorded covers the exact quotient
// and the default alike, and Unknown comes out exactly when the item price is empty.
ItemPriceSource ChooseSource(const LegacyPriceRecord& record,
                             const std::optional<std::uint64_t>& recorded) {
  if (recorded) return ItemPriceSource::Recorded;
  if (record.MarketPrice) return ItemPriceSource::Market;
  if (record.ReferencePrice) return ItemPriceSource::Reference;
  if (record.VendorPrice) return ItemPriceSource::Vendor;
  return ItemPriceSource::Unknown;
}

// Works from the record's evidence, not from the chosen source: a recorded price beside a lone
// reference price is Recorded yet TaxableReference.
ItemTaxTreatment ChooseTreatment(const LegacyPriceRecord& record) {
  // Equal gross and net contributions mean that no tax was taken, which outweighs any listed
  // price. Both must be present; a missing one proves nothing.
  if (record.GrossContribution && record.NetContribution &&
      *record.GrossContribution == *record.NetContribution) {
    return ItemTaxTreatment::Untaxed;
  }
  if (record.ReferencePrice && !record.MarketPrice) return ItemTaxTreatment::TaxableReference;
  // A net contribution reaching this point either differs from the gross or has no gross beside
  // it, and counts as market-taxed even without a market price.
  if (record.MarketPrice || record.NetContribution) return ItemTaxTreatment::TaxableMarket;
  return ItemTaxTreatment::Unknown;
}

// The checks every accepted baseline passes first.
Expected<void, PriceBaselineError> CheckEntry(const PriceBaseline& entry) {
  if (entry.ItemID == 0) return Fail(PriceBaselineError::InvalidItemId);
  if (!IsConsistentBaseline(entry)) return Fail(PriceBaselineError::InvalidPriceEvidence);
  return {};
}

bool NeedsReferenceRepair(const PriceBaseline& entry, std::optional<std::uint32_t> version) {
  if (entry.ItemID != kReferenceRepairItemId) return false;
  // An absent version counts as an old one, so the repair still applies.
  if (version && *version >= kFirstRepairedValuationVersion) return false;
  // True only when a reference or a vendor price exists, which the caller relies on when it
  // dereferences one of them. An entry with a market price but no reference price is left alone.
  return entry.ReferenceUnitPrice || (!entry.MarketUnitPrice && entry.VendorUnitPrice);
}

}  // namespace

Expected<PriceBaseline, PriceBaselineError> ConvertLegacyPrice(const LegacyPriceRecord& record) {
  if (record.ItemId == 0) return Fail(PriceBaselineError::InvalidItemId);
  if (record.Quantity == 0) return Fail(PriceBaselineError::InvalidPriceEvidence);
  // Worked out once and handed to ChooseSource too, so price and source rest on the same value.
  const std::optional<std::uint64_t> recorded = RecordedUnitPrice(record);
  std::optional<std::uint64_t> item_price = recorded;
  if (!item_price) item_price = record.MarketPrice;
  if (!item_price) item_price = record.ReferencePrice;
  if (!item_price) item_price = record.VendorPrice;
  PriceBaseline baseline{.ItemID = record.ItemId,
                         .ItemPrice = item_price,
                         .ItemPriceSource = ChooseSource(record, recorded),
                         .ItemTaxTreatment = ChooseTreatment(record),
                         .MarketUnitPrice = record.MarketPrice,
                         .VendorUnitPrice = record.VendorPrice,
                         .ReferenceUnitPrice = record.ReferencePrice,
                         .Evidence = record.Evidence};
  // Checked on the finished baseline, because consistency depends on how price, source and
  // evidence fit together.
  if (!IsConsistentBaseline(baseline)) return Fail(PriceBaselineError::InvalidPriceEvidence);
  return baseline;
}

Expected<PriceBaseline, PriceBaselineError> ConvertPriceRecord(
    const PriceBaseline& entry, std::optional<std::uint32_t> valuation_version) {
  TRY_VOID(CheckEntry(entry));
  PriceBaseline copy = entry;
  if (NeedsReferenceRepair(entry, valuation_version)) {
    // With reference 500 and vendor 80 the price is 500; without a reference it is 80, and 80 also
    // becomes the reference price.
    const std::uint64_t price =
        entry.ReferenceUnitPrice ? *entry.ReferenceUnitPrice : *entry.VendorUnitPrice;
    copy.ItemPrice = price;
    copy.ReferenceUnitPrice = price;
    copy.ItemPriceSource = ItemPriceSource::Reference;
    copy.ItemTaxTreatment = ItemTaxTreatment::TaxableReference;
  }
  return copy;
}

Expected<void, PriceBaselineError> ImportLegacyBaselines(
    ValuationSnapshots::ValuationSnapshot& snapshot, std::span<const PriceBaseline> entries) {
  std::set<std::uint32_t> seen;
  for (const PriceBaseline& entry : entries) {
    TRY_VOID(CheckEntry(entry));
    // Requiring an existing baseline means that the assignment in the second loop only overwrites
    // and never adds an item.
    if (!snapshot.ItemBaselines.contains(entry.ItemID)) {
      return Fail(PriceBaselineError::UnknownItem);
    }
    if (!seen.insert(entry.ItemID).second) return Fail(PriceBaselineError::DuplicateItem);
  }
  // Writing starts only after every entry has passed, so a failed import leaves the snapshot
  // unchanged. Merging the two loops would lose that.
  for (const PriceBaseline& entry : entries) snapshot.ItemBaselines[entry.ItemID] = entry;
  return {};
}

}  // namespace Logic::LegacyPrices
