#pragma once
// LegacyPrices: turns the price shapes of sessions exported by earlier versions
// (per-item contributions, recorded unit prices, old reference prices) into
// price baselines. Used by the maintenance import; pure functions, any thread.
// All three operations are all-or-nothing.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Logic/Source/WideIntegers.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace Logic::LegacyPrices {

using WideIntegers::U128;

// The item whose reference price older valuation versions recorded wrongly.
inline constexpr std::uint32_t kReferenceRepairItemId = 721002;
// Valuation versions from this one on need no reference repair.
inline constexpr std::uint32_t kFirstRepairedValuationVersion = 2;

// One item of a legacy session, as the import assembles it.
struct LegacyPriceRecord {
  std::uint32_t ItemId = 0;
  std::uint64_t Quantity = 0;                 // Units in the legacy loot; never 0.
  std::optional<U128> GrossContribution;   // Silver the item added to the gross total.
  std::optional<U128> NetContribution;     // Silver the item added to the net total.
  std::optional<std::uint64_t> DefaultUnitPrice;
  std::optional<std::uint64_t> MarketPrice;
  std::optional<std::uint64_t> VendorPrice;
  std::optional<std::uint64_t> ReferencePrice;
  ValuationSnapshots::PriceEvidence Evidence;  // Copied unchanged.

  friend bool operator==(const LegacyPriceRecord&, const LegacyPriceRecord&) = default;
};

// The baseline a contribution record describes: the recorded unit price
// (gross / quantity when exact, else the default) before market, reference and
// vendor prices. InvalidItemId or InvalidPriceEvidence.
[[nodiscard]] Expected<ValuationSnapshots::PriceBaseline, ValuationSnapshots::PriceBaselineError>
ConvertLegacyPrice(const LegacyPriceRecord& record);

// A checked copy of a converted baseline, with the reference repair of item
// 721002 when the version is absent or below 2. InvalidItemId or
// InvalidPriceEvidence.
[[nodiscard]] Expected<ValuationSnapshots::PriceBaseline, ValuationSnapshots::PriceBaselineError>
ConvertPriceRecord(const ValuationSnapshots::PriceBaseline& entry,
                   std::optional<std::uint32_t> valuation_version);

// Replaces the baselines of the entries' items (each must already have one)
// after checking every entry; overrides and tax settings stay. InvalidItemId,
// InvalidPriceEvidence, UnknownItem or DuplicateItem.
[[nodiscard]] Expected<void, ValuationSnapshots::PriceBaselineError> ImportLegacyBaselines(
    ValuationSnapshots::ValuationSnapshot& snapshot,
    std::span<const ValuationSnapshots::PriceBaseline> entries);

}  // namespace Logic::LegacyPrices
