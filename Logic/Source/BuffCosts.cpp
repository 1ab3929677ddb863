// BuffCosts: selection checks, the exact consumable cost, profit and rates.

#include "Logic/Source/BuffCosts.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/EnumNames.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace Logic::BuffCosts {
namespace {

using WideIntegers::kMaxI128;
using WideIntegers::ToI128;
using WideIntegers::ToMpz;
using WideIntegers::ToU128;

// A long, so that GMP's C++ operators take it on 32-bit targets too.
constexpr long kMillisecondsPerHour = 3'600'000;

constexpr std::array<std::string_view, 6> kErrorNames = {
    "InvalidBuffId",  "InvalidChargeDenominator", "InvalidDuration",
    "DuplicateBuff", "BuffLimitReached",         "OutputOutOfRange"};

// For each buff, whether an earlier buff has the same id (exact bytes). One
// sort instead of a set of seen ids keeps a selection of 256 cheap.
std::vector<bool> MarkRepeatedIds(std::span<const SelectedBuff> buffs) {
  std::vector<std::size_t> order(buffs.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::string_view left = buffs[a].BuffId;
    const std::string_view right = buffs[b].BuffId;
    return left != right ? left < right : a < b;
  });
  std::vector<bool> repeated(buffs.size(), false);
  for (std::size_t at = 1; at < order.size(); ++at) {
    if (buffs[order[at]].BuffId == buffs[order[at - 1]].BuffId) repeated[order[at]] = true;
  }
  return repeated;
}

Expected<void, BuffCostError> CheckBuff(const SelectedBuff& buff) {
  if (DecimalText::IsBlank(buff.BuffId)) return Unexpected(BuffCostError::InvalidBuffId);
  if (buff.ChargeDenominator == 0) return Unexpected(BuffCostError::InvalidChargeDenominator);
  const bool free_use = buff.CostPerUse.has_value() && *buff.CostPerUse == 0;
  if (buff.DurationMilliseconds == std::uint64_t{0} && !free_use) {
    return Unexpected(BuffCostError::InvalidDuration);
  }
  return {};
}

// elapsed x cost / (duration x denominator), or nothing when the buff adds
// nothing (free, or no time elapsed). The cost must be known with a duration.
std::optional<mpq_class> CostTerm(const SelectedBuff& buff, std::uint64_t elapsed_milliseconds) {
  if (*buff.CostPerUse == 0 || elapsed_milliseconds == 0) return std::nullopt;
  // Validation ensures a non-zero duration here: duration 0 needs cost 0.
  mpq_class term(ToMpz(static_cast<U128>(elapsed_milliseconds) * *buff.CostPerUse),
                 ToMpz(static_cast<U128>(*buff.DurationMilliseconds) * buff.ChargeDenominator));
  term.canonicalize();
  return term;
}

// floor((2N + D) / 2D) of S = N / D with N >= 0 and D > 0.
mpz_class RoundHalfUp(const mpq_class& sum) {
  const mpz_class twice_denominator = 2 * sum.get_den();
  mpz_class rounded = (2 * sum.get_num() + sum.get_den()) / twice_denominator;
  return rounded;
}

// net - cost as a signed value, when it fits.
std::optional<I128> SignedDifference(U128 net, U128 cost) {
  const auto max_positive = static_cast<U128>(kMaxI128);
  if (net >= cost) {
    const U128 difference = net - cost;
    if (difference > max_positive) return std::nullopt;
    return static_cast<I128>(difference);
  }
  const U128 magnitude = cost - net;
  if (magnitude > max_positive + 1) return std::nullopt;
  return static_cast<I128>(U128{0} - magnitude);  // Modular: -2^127 is exact.
}

}  // namespace

std::string_view DisplayText(BuffCostError error) {
  return EnumNames::NameOf(kErrorNames, error);
}

Expected<void, BuffCostError> ValidateBuffs(std::span<const SelectedBuff> buffs) {
  if (buffs.size() > kMaxSelectedBuffs) return Unexpected(BuffCostError::BuffLimitReached);
  const std::vector<bool> repeated = MarkRepeatedIds(buffs);
  for (std::size_t index = 0; index < buffs.size(); ++index) {
    TRY_VOID(CheckBuff(buffs[index]));
    if (repeated[index]) return Unexpected(BuffCostError::DuplicateBuff);
  }
  return {};
}

Expected<std::vector<SelectedBuff>, BuffCostError> CopySelectedBuffs(
    std::span<const SelectedBuff> buffs) {
  TRY_VOID(ValidateBuffs(buffs));
  return std::vector<SelectedBuff>(buffs.begin(), buffs.end());
}

Expected<BuffCostSummary, BuffCostError> ComputeBuffCost(std::span<const SelectedBuff> buffs,
                                                         std::uint64_t elapsed_milliseconds) {
  TRY_VOID(ValidateBuffs(buffs));
  mpq_class sum;
  std::uint64_t unknown = 0;
  for (const SelectedBuff& buff : buffs) {
    if (!buff.CostPerUse) {
      ++unknown;
    } else if (*buff.CostPerUse != 0 && !buff.DurationMilliseconds) {
      ++unknown;
    } else if (std::optional<mpq_class> term = CostTerm(buff, elapsed_milliseconds)) {
      sum += *term;  // mpq addition keeps the sum reduced.
    }
  }
  const std::optional<U128> cost = ToU128(RoundHalfUp(sum));
  if (!cost) return Unexpected(BuffCostError::OutputOutOfRange);
  return BuffCostSummary{
      .KnownBuffCost = *cost, .UnknownCostCount = unknown, .BuffCostComplete = unknown == 0};
}

Expected<ProfitSummary, BuffCostError> ComputeProfit(const LootValues::LootValuation& loot,
                                                     const BuffCostSummary& cost,
                                                     std::uint64_t elapsed_milliseconds) {
  const std::optional<I128> profit = SignedDifference(loot.KnownNet, cost.KnownBuffCost);
  if (!profit) return Unexpected(BuffCostError::OutputOutOfRange);
  const std::optional<I128> per_hour = TRY(ComputeHourlyRate(*profit, elapsed_milliseconds));
  return ProfitSummary{.ProfitPerHour = per_hour,
                       .KnownNet = loot.KnownNet,
                       .KnownBuffCost = cost.KnownBuffCost,
                       .KnownProfit = *profit,
                       .ProfitComplete = loot.NetComplete && cost.BuffCostComplete};
}

Expected<std::optional<I128>, BuffCostError> ComputeHourlyRate(
    I128 amount, std::uint64_t elapsed_milliseconds) {
  if (elapsed_milliseconds == 0) return std::optional<I128>();
  I128 product = 0;
  if (!__builtin_mul_overflow(amount, I128{kMillisecondsPerHour}, &product)) {
    // C++ division truncates toward zero; a positive divisor cannot overflow it.
    return std::optional<I128>(product / static_cast<I128>(elapsed_milliseconds));
  }
  mpz_class wide = ToMpz(amount) * kMillisecondsPerHour;
  mpz_tdiv_q(wide.get_mpz_t(), wide.get_mpz_t(),
             ToMpz(static_cast<U128>(elapsed_milliseconds)).get_mpz_t());
  const std::optional<I128> rate = ToI128(wide);
  if (!rate) return Unexpected(BuffCostError::OutputOutOfRange);
  return std::optional<I128>(*rate);
}

}  // namespace Logic::BuffCosts
