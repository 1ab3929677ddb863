// LootValues: line values, the market tax and the loot totals.

#include "Logic/Source/LootValues.hpp"

#include "Logic/Source/EnumNames.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace Logic::LootValues {
namespace {

using ValuationSnapshots::ItemTaxTreatment;
using ValuationSnapshots::PriceBaseline;
using ValuationSnapshots::TaxSettings;
using ValuationSnapshots::ValuationSnapshot;

// The scale of the multiplier: 100,000,000 would mean that the seller keeps everything.
constexpr std::uint64_t kTaxDivisor = 100'000'000;
constexpr std::uint32_t kTaxStep = 6'500;

// Listed in the code order of ValuationErrorKind, 0 to 4; keep the two in step.
constexpr std::array<std::string_view, 5> kErrorNames = {
    "ArithmeticOverflow", "MissingItemBaseline", "InvalidLoot", "DuplicateItem",
    "ItemLimitReached"};

// The id stays 0 for the kinds that name no item.
Unexpected<ValuationError> Fail(ValuationErrorKind kind, std::uint32_t item_id = 0) {
  return Unexpected(ValuationError{kind, item_id});
}

std::uint32_t FameBand(std::uint16_t fame) {
  // Tested from the highest threshold down, so the first match is the right band: 4,000 gives
  // 10,100 and 3,999 gives 10,050.
  if (fame >= 7'000) return 10'150;
  if (fame >= 4'000) return 10'100;
  if (fame >= 1'000) return 10'050;
  return 10'000;
}

// gross = q x 10^8 + r, so floor(gross x C / 10^8) = q x C + floor(r x C / 10^8):
// q x C stays below 2^128 because C < 10^8, and r x C below 2^64. A gross that
// fits 64 bits (nearly every line) divides by the constant in 64 bits.
U128 ApplyMultiplier(U128 gross, std::uint64_t multiplier) {
  if ((gross >> 64) == 0) {
    const auto narrow = static_cast<std::uint64_t>(gross);
    const std::uint64_t quotient = narrow / kTaxDivisor;
    const std::uint64_t remainder = narrow % kTaxDivisor;
    // For gross 250,000,003 and multiplier 65,000,000 the quotient is 2 and the remainder
    // 50,000,003: 130,000,000 + 32,500,001 = 162,500,001. The remainder product stays below 10^16,
    // so 64 bits hold it.
    return static_cast<U128>(quotient) * multiplier + remainder * multiplier / kTaxDivisor;
  }
  const U128 quotient = gross / kTaxDivisor;
  const auto remainder = static_cast<std::uint64_t>(gross % kTaxDivisor);
  return quotient * multiplier + remainder * multiplier / kTaxDivisor;
}

// One line; `multiplier` is the snapshot's tax multiplier when it has tax
// settings, worked out once per call of ValueLoot.
Expected<ValuedLootLine, ValuationError> ValueLine(const LootLine& line,
                                                   const ValuationSnapshot& snapshot,
                                                   std::optional<std::uint32_t> multiplier) {
  // Comes before the lookup, so item id 0 is reported as InvalidLoot and not as a missing
  // baseline.
  if (line.ItemId == 0 || line.Quantity == 0) return Fail(ValuationErrorKind::InvalidLoot);
  const auto baseline = snapshot.ItemBaselines.find(line.ItemId);
  if (baseline == snapshot.ItemBaselines.end()) {
    return Fail(ValuationErrorKind::MissingItemBaseline, line.ItemId);
  }
  const PriceBaseline& price = baseline->second;
  ValuedLootLine valued{.ItemId = line.ItemId,
                        .Quantity = line.Quantity,
                        .UnitPrice = price.ItemPrice,
                        .DefaultUnitPrice = price.ItemPrice};
  const auto override_price = snapshot.PriceOverrides.find(line.ItemId);
  if (override_price != snapshot.PriceOverrides.end()) {
    // An override replaces only the price; the tax treatment still comes from the baseline. It
    // also gives a price to an item whose baseline has none.
    valued.UnitPrice = override_price->second;
    valued.HasPriceOverride = true;
  }
  // A line without a price is a valid result with Gross and Net absent, not an error; ValueLoot
  // counts it as unknown in both totals.
  if (!valued.UnitPrice) return valued;
  // Widening before the multiplication keeps the full product of two 64-bit values.
  const U128 gross = static_cast<U128>(line.Quantity) * *valued.UnitPrice;
  valued.Gross = gross;
  switch (price.ItemTaxTreatment) {
    case ItemTaxTreatment::Untaxed:
      valued.Net = gross;
      break;
    case ItemTaxTreatment::TaxableMarket:
    case ItemTaxTreatment::TaxableReference:
      // Without tax settings Net stays absent although Gross is known, so such a line counts as
      // unknown only in the net total.
      if (multiplier) valued.Net = ApplyMultiplier(gross, *multiplier);
      break;
    case ItemTaxTreatment::Unknown:
      break;
  }
  return valued;
}

std::optional<std::uint32_t> SnapshotMultiplier(const ValuationSnapshot& snapshot) {
  if (!snapshot.TaxSettings) return std::nullopt;
  return MarketTaxMultiplier(*snapshot.TaxSettings);
}

// Adds a present value to its total, or counts it as unknown.
bool Accumulate(const std::optional<U128>& value, U128& total, std::uint64_t& unknown,
                bool& complete) {
  // An unknown value is no failure, hence the true; false is kept for overflow.
  if (!value) {
    ++unknown;
    complete = false;
    return true;
  }
  // On overflow the total holds the wrapped sum. ValueLoot then returns an error and drops the
  // whole valuation, so that sum is never seen.
  return !__builtin_add_overflow(total, *value, &total);
}

// Ascending ids cannot repeat; only other orders need the set of seen ids.
bool IsStrictlyAscending(std::span<const LootLine> lines) {
  // Looks for a neighbouring pair that does not rise. Ids 3, 7, 7 stop at the equal pair and give
  // false; an empty or single-line list gives true.
  return std::adjacent_find(lines.begin(), lines.end(), [](const LootLine& a, const LootLine& b) {
           return a.ItemId >= b.ItemId;
         }) == lines.end();
}

}  // namespace

std::string DisplayText(const ValuationError& error) {
  std::string text(EnumNames::NameOf(kErrorNames, error.Kind));
  if (error.Kind == ValuationErrorKind::MissingItemBaseline ||
      error.Kind == ValuationErrorKind::DuplicateItem) {
    text += " { ItemId: " + std::to_string(error.ItemId) + " }";
  }
  return text;
}

std::uint32_t MarketTaxMultiplier(const TaxSettings& settings) {
  // Fame 4,000 with the value pack gives 10,100 + 3,000 = 13,100 and a multiplier of 85,150,000,
  // so a gross of 1,000,000 nets 851,500. The largest case, 13,650, gives 88,725,000, which keeps
  // the bound that ApplyMultiplier relies on. Raising a bonus or band must keep the result below
  // 10^8.
  const std::uint32_t k = FameBand(settings.FamilyFame) + (settings.ValuePack ? 3'000 : 0) +
                          (settings.MerchantRing ? 500 : 0);
  return kTaxStep * k;
}

U128 ApplyMarketTax(U128 gross, const TaxSettings& settings) {
  return ApplyMultiplier(gross, MarketTaxMultiplier(settings));
}

Expected<ValuedLootLine, ValuationError> ValueLootLine(const LootLine& line,
                                                       const ValuationSnapshot& snapshot) {
  return ValueLine(line, snapshot, SnapshotMultiplier(snapshot));
}

Expected<LootValuation, ValuationError> ValueLoot(std::span<const LootLine> lines,
                                                  const ValuationSnapshot& snapshot) {
  // Checked before anything is reserved or valued; a list of exactly the limit is accepted.
  if (lines.size() > kMaxLootLines) return Fail(ValuationErrorKind::ItemLimitReached);
  const std::optional<std::uint32_t> multiplier = SnapshotMultiplier(snapshot);
  const bool needs_seen_set = !IsStrictlyAscending(lines);
  std::set<std::uint32_t> seen;
  LootValuation valuation;
  valuation.Lines.reserve(lines.size());
  for (const LootLine& line : lines) {
    // Runs before the line is valued, so a repeated item is reported as DuplicateItem even if its
    // second line has quantity 0.
    if (needs_seen_set && !seen.insert(line.ItemId).second) {
      return Fail(ValuationErrorKind::DuplicateItem, line.ItemId);
    }
    ValuedLootLine valued = TRY(ValueLine(line, snapshot, multiplier));
    // Gross and net are summed separately, because a line can have a known gross and an unknown
    // net.
    if (!Accumulate(valued.Gross, valuation.KnownGross, valuation.UnknownGrossCount,
                    valuation.GrossComplete) ||
        !Accumulate(valued.Net, valuation.KnownNet, valuation.UnknownNetCount,
                    valuation.NetComplete)) {
      return Fail(ValuationErrorKind::ArithmeticOverflow);
    }
    valuation.Lines.push_back(std::move(valued));
  }
  return valuation;
}

}  // namespace Logic::LootValues
