// ValuationSnapshots: baselines, overrides and the snapshot check.

#include "Logic/Source/ValuationSnapshots.hpp"

#include "Logic/Source/EnumNames.hpp"

#include <array>
#include <utility>

namespace Logic::ValuationSnapshots {
namespace {

using EnumNames::NameOf;
using EnumNames::ParseName;

// Holds the pricing rules for items: one baseline per item, with optional overrides laid over
// them. InsertPriceBaseline and the override functions check each change as a snapshot is built
// up, while ValidateValuationSnapshot tests a complete one. LookupItemPrice reads both maps
// together and puts the override ahead of the baseline. The first two name tables serve printing
// and parsing alike, so an edited name changes both.
constexpr std::array<std::string_view, 5> kPriceSourceNames = {"Unknown", "Market", "Vendor",
                                                               "Reference", "Recorded"};
constexpr std::array<std::string_view, 4> kTaxTreatmentNames = {"Unknown", "Untaxed",
                                                                "TaxableMarket", "TaxableReference"};
constexpr std::array<std::string_view, 5> kPriceBaselineErrorNames = {
    "InvalidItemId", "UnknownItem", "ItemLimitReached", "InvalidPriceEvidence", "DuplicateItem"};

// Two absent prices do not count as a match: both sides must hold a value, so a source that claims
// a unit price has to supply it.
bool MatchesUnitPrice(const PriceBaseline& baseline, const std::optional<std::uint64_t>& unit) {
  return baseline.ItemPrice.has_value() && unit.has_value() && *baseline.ItemPrice == *unit;
}

// The checks both override operations share.
Expected<void, PriceBaselineError> CheckOverrideTarget(const ValuationSnapshot& snapshot,
                                                       std::uint32_t item_id) {
  if (item_id == 0) return Unexpected(PriceBaselineError::InvalidItemId);
  // Requiring a baseline keeps each new override key present in ItemBaselines, as
  // ValidateValuationSnapshot demands.
  if (!snapshot.ItemBaselines.contains(item_id)) return Unexpected(PriceBaselineError::UnknownItem);
  return {};
}

}  // namespace

std::string_view ItemPriceSourceName(ItemPriceSource source) {
  return NameOf(kPriceSourceNames, source);
}

std::optional<ItemPriceSource> ParseItemPriceSource(std::string_view name) {
  return ParseName<ItemPriceSource>(kPriceSourceNames, name);
}

std::string_view ItemTaxTreatmentName(ItemTaxTreatment treatment) {
  return NameOf(kTaxTreatmentNames, treatment);
}

std::optional<ItemTaxTreatment> ParseItemTaxTreatment(std::string_view name) {
  return ParseName<ItemTaxTreatment>(kTaxTreatmentNames, name);
}

std::string_view DisplayText(PriceBaselineError error) {
  return NameOf(kPriceBaselineErrorNames, error);
}

// ItemPrice must repeat the unit price of the source it names: a Market baseline priced 100 needs
// a MarketUnitPrice of 100, whatever its vendor and reference prices are. Unknown must carry no
// price, and Recorded needs one but is compared with nothing.
bool IsConsistentBaseline(const PriceBaseline& baseline) {
  switch (baseline.ItemPriceSource) {
    case ItemPriceSource::Unknown:
      return !baseline.ItemPrice.has_value();
    case ItemPriceSource::Market:
      return MatchesUnitPrice(baseline, baseline.MarketUnitPrice);
    case ItemPriceSource::Vendor:
      return MatchesUnitPrice(baseline, baseline.VendorUnitPrice);
    case ItemPriceSource::Reference:
      return MatchesUnitPrice(baseline, baseline.ReferenceUnitPrice);
    case ItemPriceSource::Recorded:
      return baseline.ItemPrice.has_value();
  }
  return false;  // A value outside the enumeration is never consistent.
}

Expected<void, PriceBaselineError> ValidateValuationSnapshot(const ValuationSnapshot& snapshot) {
  // Each map has the limit to itself, and both sizes are tested before any entry is walked.
  if (snapshot.ItemBaselines.size() > kMaxValuationItems ||
      snapshot.PriceOverrides.size() > kMaxValuationItems) {
    return Unexpected(PriceBaselineError::ItemLimitReached);
  }
  for (const auto& [key, baseline] : snapshot.ItemBaselines) {
    if (baseline.ItemID == 0) return Unexpected(PriceBaselineError::InvalidItemId);
    if (!IsConsistentBaseline(baseline)) return Unexpected(PriceBaselineError::InvalidPriceEvidence);
    // Tested after the evidence, so an entry that has a nonzero ItemID but fails on both counts
    // reports InvalidPriceEvidence.
    if (key != baseline.ItemID) return Unexpected(PriceBaselineError::InvalidItemId);
  }
  for (const auto& [key, unit_price] : snapshot.PriceOverrides) {
    (void)unit_price;  // Any override value is valid.
    // The loop above has ruled out key 0 among the baselines, so without this test a 0 here would
    // be reported as UnknownItem.
    if (key == 0) return Unexpected(PriceBaselineError::InvalidItemId);
    if (!snapshot.ItemBaselines.contains(key)) return Unexpected(PriceBaselineError::UnknownItem);
  }
  return {};
}

// The pointer leads into the map itself, so it must not be used after that entry is erased or the
// map is gone.
const PriceBaseline* FindPriceBaseline(const BaselineMap& baselines, std::uint32_t item_id) {
  const auto found = baselines.find(item_id);
  return found == baselines.end() ? nullptr : &found->second;
}

Expected<void, PriceBaselineError> InsertPriceBaseline(BaselineMap& baselines,
                                                       PriceBaseline baseline) {
  if (baseline.ItemID == 0) return Unexpected(PriceBaselineError::InvalidItemId);
  const auto at = baselines.lower_bound(baseline.ItemID);
  // A repeated id is a success that changes nothing. As this comes before the evidence and size
  // tests, even an inconsistent repeat is passed over, and a full map does not report
  // ItemLimitReached for it.
  if (at != baselines.end() && at->first == baseline.ItemID) return {};  // The first one wins.
  if (!IsConsistentBaseline(baseline)) return Unexpected(PriceBaselineError::InvalidPriceEvidence);
  if (baselines.size() >= kMaxValuationItems) return Unexpected(PriceBaselineError::ItemLimitReached);
  // Copied out first so that the key does not depend on the baseline, which is moved from in the
  // next statement.
  const std::uint32_t key = baseline.ItemID;
  baselines.emplace_hint(at, key, std::move(baseline));
  return {};
}

Expected<void, PriceBaselineError> SetPriceOverride(ValuationSnapshot& snapshot,
                                                    std::uint32_t item_id,
                                                    std::uint64_t unit_price) {
  TRY_VOID(CheckOverrideTarget(snapshot, item_id));
  // A second override for the same item replaces the first, and a price of 0 is stored like any
  // other.
  snapshot.PriceOverrides.insert_or_assign(item_id, unit_price);
  return {};
}

Expected<void, PriceBaselineError> ClearPriceOverride(ValuationSnapshot& snapshot,
                                                      std::uint32_t item_id) {
  TRY_VOID(CheckOverrideTarget(snapshot, item_id));
  // Erasing an override that is not there does nothing, so clearing an item twice succeeds both
  // times.
  snapshot.PriceOverrides.erase(item_id);
  return {};
}

Expected<std::optional<std::uint64_t>, PriceBaselineError> LookupItemPrice(
    const ValuationSnapshot& snapshot, std::uint32_t item_id) {
  if (item_id == 0) return Unexpected(PriceBaselineError::InvalidItemId);
  const PriceBaseline* baseline = FindPriceBaseline(snapshot.ItemBaselines, item_id);
  if (baseline == nullptr) return Unexpected(PriceBaselineError::UnknownItem);
  const auto override_price = snapshot.PriceOverrides.find(item_id);
  // Presence decides, not the amount: an override of 0 over a baseline price of 100 returns 0.
  if (override_price != snapshot.PriceOverrides.end()) {
    return std::optional<std::uint64_t>(override_price->second);
  }
  // Success can still be empty: an item whose baseline has no price returns an empty optional,
  // which callers must tell apart from the UnknownItem error.
  return baseline->ItemPrice;
}

}  // namespace Logic::ValuationSnapshots
