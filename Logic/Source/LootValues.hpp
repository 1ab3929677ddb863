#pragma once
// LootValues: exact silver values of a session's loot against a valuation
// snapshot: per line the unit price, gross and net after the market tax, and
// the known totals with counts of lines whose value is unknown. Pure functions
// on caller-owned values; any thread (the tracking worker calls them on every
// pickup, edit and snapshot).
//
// All arithmetic is unsigned 64/128-bit integer arithmetic: a line's gross is
// Quantity x UnitPrice (never overflows 128 bits), the market tax is one floor,
// and only a sum of line values can overflow (ArithmeticOverflow).

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Logic/Source/WideIntegers.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Logic::LootValues {

using WideIntegers::U128;

// At most this many lines are valued at once.
inline constexpr std::size_t kMaxLootLines = ValuationSnapshots::kMaxValuationItems;

// One loot line handed to valuation (stored as WireLoot {ItemId, Quantity}).
struct LootLine {
  std::uint32_t ItemId = 0;
  std::uint64_t Quantity = 0;

  friend bool operator==(const LootLine&, const LootLine&) = default;
};

// The value of one line. Absent optionals mean "unknown".
struct ValuedLootLine {
  std::uint32_t ItemId = 0;
  std::uint64_t Quantity = 0;
  std::optional<std::uint64_t> UnitPrice;         // Override if any, else the baseline's ItemPrice.
  std::optional<std::uint64_t> DefaultUnitPrice;  // The baseline's ItemPrice in every case.
  bool HasPriceOverride = false;
  std::optional<U128> Gross;  // Quantity x UnitPrice.
  std::optional<U128> Net;    // By the baseline's tax treatment.

  friend bool operator==(const ValuedLootLine&, const ValuedLootLine&) = default;
};

// The value of a whole loot list.
struct LootValuation {
  U128 KnownGross = 0;  // Sum of the present Gross values.
  U128 KnownNet = 0;    // Sum of the present Net values.
  std::uint64_t UnknownGrossCount = 0;
  std::uint64_t UnknownNetCount = 0;
  std::vector<ValuedLootLine> Lines;  // One per input line, in input order.
  bool GrossComplete = true;
  bool NetComplete = true;

  friend bool operator==(const LootValuation&, const LootValuation&) = default;
};

// The variants of ValuationError, in code order.
enum class ValuationErrorKind : std::uint8_t {
  ArithmeticOverflow = 0,   // A total exceeds the unsigned 128-bit range.
  MissingItemBaseline = 1,  // A line's item has no baseline (carries ItemId).
  InvalidLoot = 2,          // A line has item id 0 or quantity 0.
  DuplicateItem = 3,        // Two lines name the same item (carries ItemId).
  ItemLimitReached = 4,     // More than kMaxLootLines lines.
};

struct ValuationError {
  ValuationErrorKind Kind = ValuationErrorKind::ArithmeticOverflow;
  std::uint32_t ItemId = 0;  // Only for MissingItemBaseline and DuplicateItem; else 0.

  friend bool operator==(const ValuationError&, const ValuationError&) = default;
};

// The variant name; the two that carry an item add it:
// "MissingItemBaseline { ItemId: 42 }", "DuplicateItem { ItemId: 7 }".
std::string DisplayText(const ValuationError& error);

// C of the market tax: 6,500 x K, K from the fame band (10,000 / 10,050 /
// 10,100 / 10,150 from fame 0 / 1,000 / 4,000 / 7,000) plus 3,000 for the
// value pack and 500 for the merchant ring. Always below 100,000,000.
std::uint32_t MarketTaxMultiplier(const ValuationSnapshots::TaxSettings& settings);

// floor(gross x C / 100,000,000), exact for every 128-bit gross.
U128 ApplyMarketTax(U128 gross, const ValuationSnapshots::TaxSettings& settings);

// Values one line: InvalidLoot or MissingItemBaseline only.
[[nodiscard]] Expected<ValuedLootLine, ValuationError> ValueLootLine(
    const LootLine& line, const ValuationSnapshots::ValuationSnapshot& snapshot);

// Values every line in input order (any order is accepted and kept; the
// tracking engine passes ascending item ids). The first error ends the call.
[[nodiscard]] Expected<LootValuation, ValuationError> ValueLoot(
    std::span<const LootLine> lines, const ValuationSnapshots::ValuationSnapshot& snapshot);

}  // namespace Logic::LootValues
