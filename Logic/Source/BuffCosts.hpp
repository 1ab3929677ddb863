#pragma once
// BuffCosts: the selected consumables (buffs) of a session, their exact cost
// over the session's running time, the profit and per-hour rates. Pure
// functions on caller-owned values; any thread.
//
// The cost is one exact rational sum rounded half up once (two buffs worth 0.4
// silver each cost 1, not 0); profit and rates are exact signed integers, and
// every result must fit its 128-bit type or the call fails with
// OutputOutOfRange. Elapsed times are the session clock's milliseconds.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"
#include "Logic/Source/WideIntegers.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Logic::BuffCosts {

using WideIntegers::I128;
using WideIntegers::U128;

// A selection holds at most this many buffs.
inline constexpr std::size_t kMaxSelectedBuffs = 256;

// One selected consumable with the price it was selected with (stored as
// WireBuff {BuffId, CostPerUse, DurationMilliseconds, ChargeDenominator, Evidence}).
// The cost per millisecond is CostPerUse / (DurationMilliseconds x ChargeDenominator).
struct SelectedBuff {
  std::string BuffId;  // Not blank; unique in a selection, byte for byte, untrimmed.
  std::optional<std::uint64_t> CostPerUse;            // Absent: price unknown.
  std::optional<std::uint64_t> DurationMilliseconds;  // Absent: unknown; 0 only with cost 0.
  std::uint32_t ChargeDenominator = 1;                // Never 0.
  ValuationSnapshots::PriceEvidence Evidence;         // Carried unchanged.

  friend bool operator==(const SelectedBuff&, const SelectedBuff&) = default;
};

// Shown by its variant name; the numbers are the variants' order.
enum class BuffCostError : std::uint8_t {
  InvalidBuffId = 0,             // A BuffId is empty or white space only.
  InvalidChargeDenominator = 1,  // A ChargeDenominator is 0.
  InvalidDuration = 2,           // Duration 0 while CostPerUse is absent or not 0.
  DuplicateBuff = 3,             // Two buffs share a BuffId.
  BuffLimitReached = 4,          // More than kMaxSelectedBuffs buffs.
  OutputOutOfRange = 5,          // A cost, profit or rate does not fit its 128-bit type.
};
std::string_view DisplayText(BuffCostError error);

struct BuffCostSummary {
  U128 KnownBuffCost = 0;           // Rounded cost of the buffs whose cost is known.
  std::uint64_t UnknownCostCount = 0;  // No CostPerUse, or a non-zero one without duration.
  bool BuffCostComplete = true;        // UnknownCostCount is 0.

  friend bool operator==(const BuffCostSummary&, const BuffCostSummary&) = default;
};

struct ProfitSummary {
  std::optional<I128> ProfitPerHour;  // Absent when no time has elapsed.
  U128 KnownNet = 0;
  U128 KnownBuffCost = 0;
  I128 KnownProfit = 0;               // KnownNet - KnownBuffCost.
  bool ProfitComplete = true;           // NetComplete and BuffCostComplete.

  friend bool operator==(const ProfitSummary&, const ProfitSummary&) = default;
};

// Checks the limit, then each buff in order (blank id, denominator, duration,
// repeated id); the first failure is returned.
[[nodiscard]] Expected<void, BuffCostError> ValidateBuffs(std::span<const SelectedBuff> buffs);

// A copy of a valid selection in the same order. This is the whole rule: a
// buff without a duration stays valid, so stored sessions keep loading.
[[nodiscard]] Expected<std::vector<SelectedBuff>, BuffCostError> CopySelectedBuffs(
    std::span<const SelectedBuff> buffs);

// Sum of elapsed x CostPerUse / (DurationMilliseconds x ChargeDenominator) over
// the buffs whose cost is known, exactly, rounded half up once.
[[nodiscard]] Expected<BuffCostSummary, BuffCostError> ComputeBuffCost(
    std::span<const SelectedBuff> buffs, std::uint64_t elapsed_milliseconds);

// KnownNet - KnownBuffCost and its hourly rate. OutputOutOfRange only.
[[nodiscard]] Expected<ProfitSummary, BuffCostError> ComputeProfit(
    const LootValues::LootValuation& loot, const BuffCostSummary& cost,
    std::uint64_t elapsed_milliseconds);

// amount x 3,600,000 / elapsed, truncated toward zero; no rate (not 0) when
// elapsed is 0. OutputOutOfRange only. Serves every per-hour figure.
[[nodiscard]] Expected<std::optional<I128>, BuffCostError> ComputeHourlyRate(
    I128 amount, std::uint64_t elapsed_milliseconds);

}  // namespace Logic::BuffCosts
