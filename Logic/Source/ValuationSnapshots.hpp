#pragma once
// ValuationSnapshots: the price state loot is valued against. One frozen
// baseline per item seen in the session, the user's per-item price overrides
// and the player's tax settings. Plain values owned by the caller (the tracking
// worker's live session, or a stored report); the functions keep no state.
//
// The first baseline of an item wins: `InsertPriceBaseline` never replaces one,
// which is what freezes an item's price at its first pickup. Every failed call
// leaves the snapshot exactly as it was.
//
//   ValuationSnapshot s;
//   TRY_VOID(InsertPriceBaseline(s.ItemBaselines, MakeMarketBaseline(42, 1200)));
//   TRY_VOID(SetPriceOverride(s, 42, 1000));
//   const std::optional<uint64_t> unit = TRY(LookupItemPrice(s, 42));  // 1000

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Logic::ValuationSnapshots {

// Both maps of a snapshot hold at most this many items.
inline constexpr std::size_t kMaxValuationItems = 4096;

// Where `ItemPrice` came from. Stored by name.
enum class ItemPriceSource : std::uint8_t {
  Unknown = 0,    // No price: `ItemPrice` must be absent.
  Market = 1,     // `ItemPrice` equals `MarketUnitPrice`.
  Vendor = 2,     // `ItemPrice` equals `VendorUnitPrice`.
  Reference = 3,  // `ItemPrice` equals `ReferenceUnitPrice`.
  Recorded = 4,   // Taken over from earlier data; `ItemPrice` present, nothing to match.
};

// How an item's net value follows from its gross value. Stored by name.
enum class ItemTaxTreatment : std::uint8_t {
  Unknown = 0,           // Net unknown.
  Untaxed = 1,           // Net equals gross.
  TaxableMarket = 2,     // Net is gross after the market tax.
  TaxableReference = 3,  // Same rule as TaxableMarket.
};

// The stored names ("Unknown", "Market", ...) and their exact inverse.
std::string_view ItemPriceSourceName(ItemPriceSource source);
std::optional<ItemPriceSource> ParseItemPriceSource(std::string_view name);
std::string_view ItemTaxTreatmentName(ItemTaxTreatment treatment);
std::optional<ItemTaxTreatment> ParseItemTaxTreatment(std::string_view name);

// Where a price was observed. Carried unchanged; valuation never reads it.
struct PriceEvidence {
  std::optional<std::uint64_t> SourceTimestampUnixMilliseconds;
  std::optional<std::string> Region;
  std::optional<std::string> SourceId;
  std::uint64_t RecordedAtUnixMilliseconds = 0;

  friend bool operator==(const PriceEvidence&, const PriceEvidence&) = default;
};

// The frozen price of one item, silver per unit. See IsConsistentBaseline.
struct PriceBaseline {
  std::uint32_t ItemID = 0;  // Never 0.
  std::optional<std::uint64_t> ItemPrice;  // Absent: price unknown.
  ValuationSnapshots::ItemPriceSource ItemPriceSource = ValuationSnapshots::ItemPriceSource::Unknown;
  ValuationSnapshots::ItemTaxTreatment ItemTaxTreatment =
      ValuationSnapshots::ItemTaxTreatment::Unknown;
  std::optional<std::uint64_t> MarketUnitPrice;
  std::optional<std::uint64_t> VendorUnitPrice;
  std::optional<std::uint64_t> ReferenceUnitPrice;
  PriceEvidence Evidence;

  friend bool operator==(const PriceBaseline&, const PriceBaseline&) = default;
};

// The player's tax-relevant settings; every value of every field is valid.
struct TaxSettings {
  std::uint16_t FamilyFame = 0;
  bool ValuePack = false;
  bool MerchantRing = false;

  friend bool operator==(const TaxSettings&, const TaxSettings&) = default;
};

using BaselineMap = std::map<std::uint32_t, PriceBaseline>;
using OverrideMap = std::map<std::uint32_t, std::uint64_t>;

struct ValuationSnapshot {
  BaselineMap ItemBaselines;    // Key == entry's ItemID; at most kMaxValuationItems.
  OverrideMap PriceOverrides;   // Every key has a baseline; any value, 0 included.
  std::optional<ValuationSnapshots::TaxSettings> TaxSettings;  // Absent: taxable net unknown.

  friend bool operator==(const ValuationSnapshot&, const ValuationSnapshot&) = default;
};

// Shown by its variant name; the numbers are the variants' order.
enum class PriceBaselineError : std::uint8_t {
  InvalidItemId = 0,         // An item id is 0, or a key differs from its entry's ItemID.
  UnknownItem = 1,           // The item has no baseline.
  ItemLimitReached = 2,      // A map would exceed, or exceeds, kMaxValuationItems.
  InvalidPriceEvidence = 3,  // A baseline is not consistent (or a legacy quantity is 0).
  DuplicateItem = 4,         // One item twice in a list that must be unique.
};
std::string_view DisplayText(PriceBaselineError error);

// True when the baseline's source agrees with its prices: Unknown has no
// `ItemPrice`; Market, Vendor and Reference have `ItemPrice` equal to that
// source's unit price (both present); Recorded has an `ItemPrice`.
bool IsConsistentBaseline(const PriceBaseline& baseline);

// Checks limits, keys, ids, consistency and that every override has a
// baseline, in that order; the first offender in ascending id is reported.
[[nodiscard]] Expected<void, PriceBaselineError> ValidateValuationSnapshot(
    const ValuationSnapshot& snapshot);

// The item's baseline, or null (an id of 0 is simply not found). The pointer
// lives as long as the entry in `baselines`; do not keep it across changes.
const PriceBaseline* FindPriceBaseline(const BaselineMap& baselines, std::uint32_t item_id);

// Adds `baseline` under its ItemID. An item that already has one keeps it and
// the call succeeds without looking at `baseline` further.
[[nodiscard]] Expected<void, PriceBaselineError> InsertPriceBaseline(BaselineMap& baselines,
                                                                    PriceBaseline baseline);

// Sets or replaces the override of an item that has a baseline.
[[nodiscard]] Expected<void, PriceBaselineError> SetPriceOverride(ValuationSnapshot& snapshot,
                                                                 std::uint32_t item_id,
                                                                 std::uint64_t unit_price);

// Removes the override of an item that has a baseline (no override is fine).
[[nodiscard]] Expected<void, PriceBaselineError> ClearPriceOverride(ValuationSnapshot& snapshot,
                                                                   std::uint32_t item_id);

// The unit price valuation would use: the override, else the baseline's
// ItemPrice (which may be absent: success with no price).
[[nodiscard]] Expected<std::optional<std::uint64_t>, PriceBaselineError> LookupItemPrice(
    const ValuationSnapshot& snapshot, std::uint32_t item_id);

}  // namespace Logic::ValuationSnapshots
