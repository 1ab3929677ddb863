// BuffCosts: selection checks, the exact cost rounded once, profit and rates.

#include "Logic/Source/BuffCosts.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Logic::BuffCosts;
using Logic::LootValues::LootValuation;
using ValuationTestSupport::Big;
using ValuationTestSupport::kMaxU64;
using ValuationTestSupport::SignedBig;
using ValuationTestSupport::Text;

// The id is taken by value and moved into the entry. The denominator defaults to 1, which leaves
// the cost undivided, so a case names it only where the division or its check matters.
SelectedBuff Buff(std::string id, std::optional<std::uint64_t> cost,
                  std::optional<std::uint64_t> duration, std::uint32_t denominator = 1) {
  return SelectedBuff{.BuffId = std::move(id),
                      .CostPerUse = cost,
                      .DurationMilliseconds = duration,
                      .ChargeDenominator = denominator};
}

// The numbered ids are distinct and each entry is valid by itself, so a long list can be refused
// for its length alone and not for a repeated id.
std::vector<SelectedBuff> ManyBuffs(std::size_t count) {
  std::vector<SelectedBuff> buffs;
  for (std::size_t index = 0; index < count; ++index) {
    buffs.push_back(Buff("buff-" + std::to_string(index), 1, 1'000));
  }
  return buffs;
}

// ValidateBuffs and CopySelectedBuffs must agree on each case. After the count, entries are judged
// one by one in list order, and within an entry the repeat check comes last: a second "a" with
// denominator 0 reports InvalidChargeDenominator, not DuplicateBuff.
TEST(BuffCosts, ValidationOrderAndRules) {
  struct Case {
    const char* name;
    std::vector<SelectedBuff> buffs;
    std::optional<BuffCostError> error;
  };
  std::vector<SelectedBuff> too_many = ManyBuffs(kMaxSelectedBuffs + 1);
  too_many.front().BuffId.clear();  // The count is tested first.
  // A duration of 0 passes only when the cost is known to be 0, while an absent duration passes as
  // unknown. Ids made only of white space are refused, yet ids are compared untrimmed, so "a" and
  // "a " are two different buffs.
  const Case cases[] = {
      {"256 buffs", ManyBuffs(kMaxSelectedBuffs), std::nullopt},
      {"257 buffs", too_many, BuffCostError::BuffLimitReached},
      {"empty selection", {}, std::nullopt},
      {"empty id", {Buff("", 1, 1)}, BuffCostError::InvalidBuffId},
      {"three blanks", {Buff("   ", 1, 1)}, BuffCostError::InvalidBuffId},
      {"ideographic space", {Buff("\u3000\t", 1, 1)}, BuffCostError::InvalidBuffId},
      {"a letter and the letter with a blank", {Buff("a", 1, 1), Buff("a ", 1, 1)}, std::nullopt},
      {"denominator 0", {Buff("a", 1, 1, 0)}, BuffCostError::InvalidChargeDenominator},
      {"free with duration 0", {Buff("a", 0, 0)}, std::nullopt},
      {"unknown cost with duration 0", {Buff("a", std::nullopt, 0)}, BuffCostError::InvalidDuration},
      {"paid with duration 0", {Buff("a", 5, 0)}, BuffCostError::InvalidDuration},
      {"no duration", {Buff("a", 5, std::nullopt)}, std::nullopt},
      {"repeated id", {Buff("a", 1, 1), Buff("b", 1, 1), Buff("a", 1, 1)},
       BuffCostError::DuplicateBuff},
      {"repeat after an earlier fault", {Buff("a", 1, 1), Buff("", 1, 1), Buff("a", 1, 1)},
       BuffCostError::InvalidBuffId},
      {"fault of the repeat itself first", {Buff("a", 1, 1), Buff("a", 1, 1, 0)},
       BuffCostError::InvalidChargeDenominator},
      {"repeat before a later fault", {Buff("a", 1, 1), Buff("a", 1, 1), Buff("c", 1, 1, 0)},
       BuffCostError::DuplicateBuff},
  };
  for (const Case& c : cases) {
    const auto validated = ValidateBuffs(c.buffs);
    const auto copied = CopySelectedBuffs(c.buffs);
    if (c.error) {
      ASSERT_FALSE(validated) << c.name;
      EXPECT_EQ(validated.error(), *c.error) << c.name;
      ASSERT_FALSE(copied) << c.name;
      EXPECT_EQ(copied.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(validated) << c.name;
      ASSERT_TRUE(copied) << c.name;
      // The copy keeps order and ids as given; vector equality would catch a reordered, trimmed or
      // dropped entry.
      EXPECT_EQ(*copied, c.buffs) << c.name;
    }
  }
}

// A term is cost * elapsed / (duration * denominator), and only the sum is rounded, halves going
// up. For 1000 per 3,600,000 ms with denominator 3 over 1,800,000 ms that is 166.67, so 167. Two
// terms of 0.4 give 0.8 and so 1, where rounding each one first would give 0.
TEST(BuffCosts, CostOverElapsedTime) {
  struct Case {
    const char* name;
    std::vector<SelectedBuff> buffs;
    std::uint64_t elapsed;
    std::string cost;
    std::uint64_t unknown;
  };
  // A buff counts as unknown when its cost is absent, or when it has a nonzero cost but no
  // duration; a free buff needs no duration. Unknowns are counted even when no time has elapsed.
  // The widest term is (2^64 - 1) squared, which still fits unsigned 128 bits.
  const Case cases[] = {
      {"one use per 30 minutes over an hour", {Buff("a", 1'000, 1'800'000)}, 3'600'000, "2000", 0},
      {"0.093 rounds down", {Buff("a", 1'000, 3'600'000, 3)}, 1'000, "0", 0},
      {"166.67 rounds up", {Buff("a", 1'000, 3'600'000, 3)}, 1'800'000, "167", 0},
      {"exactly 500", {Buff("a", 1'000, 3'600'000, 3)}, 5'400'000, "500", 0},
      {"one half rounds up", {Buff("a", 1, 2)}, 1, "1", 0},
      {"rounded once: 0.4 + 0.4", {Buff("a", 2, 5), Buff("b", 2, 5)}, 1, "1", 0},
      {"rounded once: 0.25 x 3", {Buff("a", 1, 4), Buff("b", 1, 4), Buff("c", 1, 4)}, 1, "1", 0},
      {"unknowns counted, free one skipped",
       {Buff("a", std::nullopt, 10), Buff("b", 0, std::nullopt), Buff("c", 5'000, std::nullopt)},
       3'600'000, "0", 2},
      {"empty selection", {}, 3'600'000, "0", 0},
      {"no time elapsed", {Buff("a", 1'000, 1), Buff("b", std::nullopt, 1)}, 0, "0", 1},
      {"free with duration 0", {Buff("a", 0, 0)}, 99, "0", 0},
      {"widest single term", {Buff("a", kMaxU64, 1)}, kMaxU64,
       "340282366920938463426481119284349108225", 0},
  };
  for (const Case& c : cases) {
    const auto summary = ComputeBuffCost(c.buffs, c.elapsed);
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(Text(summary->KnownBuffCost), c.cost) << c.name;
    EXPECT_EQ(summary->UnknownCostCount, c.unknown) << c.name;
    EXPECT_EQ(summary->BuffCostComplete, c.unknown == 0) << c.name;
  }
}

// Each wide term fits 128 bits alone, but two of them add up to about 2^129, so the sum is what
// fails. Over 1 ms the same buffs cost 2 * (2^64 - 1), which fits.
TEST(BuffCosts, CostFailures) {
  const std::vector<SelectedBuff> wide = {Buff("a", kMaxU64, 1), Buff("b", kMaxU64, 1)};
  EXPECT_EQ(ComputeBuffCost(wide, kMaxU64).error(), BuffCostError::OutputOutOfRange);
  EXPECT_EQ(ComputeBuffCost(wide, 1).value().KnownBuffCost, Big("36893488147419103230"));
  // ComputeBuffCost checks the selection itself, so a caller that skipped ValidateBuffs still gets
  // the id error instead of a cost.
  const std::vector<SelectedBuff> blank = {Buff(" ", 1, 1)};
  EXPECT_EQ(ComputeBuffCost(blank, 1).error(), BuffCostError::InvalidBuffId);
  EXPECT_EQ(DisplayText(BuffCostError::OutputOutOfRange), "OutputOutOfRange");
  EXPECT_EQ(DisplayText(BuffCostError::InvalidChargeDenominator), "InvalidChargeDenominator");
}

// The rate is amount * 3,600,000 / elapsed with the fraction dropped. For -10 over 7,000,000 ms
// that is -5.14, so -5, where rounding down would give -6; -7 over 3,600,001 ms gives -6, where
// rounding to nearest would give -7.
TEST(BuffCosts, HourlyRateTruncatesTowardZero) {
  struct Case {
    const char* amount;
    std::uint64_t elapsed;
    std::string rate;  // "none" for no rate, "out" for OutputOutOfRange.
  };
  // Only the final quotient has to fit signed 128 bits: the extremes over exactly one hour come
  // back unchanged although the product is far wider. At 1 ms, 47261439850130342147690917698856 is
  // the last positive amount whose rate fits, and one more is out of range.
  const Case cases[] = {
      {"1000", 1'800'000, "2000"},
      {"10", 7'000'000, "5"},
      {"-10", 7'000'000, "-5"},
      {"-7", 3'600'001, "-6"},
      {"0", 5, "0"},
      {"123", 0, "none"},
      {"0", 0, "none"},
      {"170141183460469231731687303715884105727", 1, "out"},
      {"170141183460469231731687303715884105727", 3'600'000,
       "170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105728", 3'600'000,
       "-170141183460469231731687303715884105728"},
      {"-170141183460469231731687303715884105728", 3'599'999, "out"},
      {"-170141183460469231731687303715884105728", kMaxU64, "-33204139332677192910600000"},
      {"47261439850130342147690917698856", 1, "170141183460469231731687303715881600000"},
      {"47261439850130342147690917698857", 1, "out"},
  };
  for (const Case& c : cases) {
    const auto rate = ComputeHourlyRate(SignedBig(c.amount), c.elapsed);
    // Out of range is a failed call, while an elapsed time of 0 is a success that carries no rate,
    // even for an amount of 0.
    if (c.rate == "out") {
      ASSERT_FALSE(rate) << c.amount;
      EXPECT_EQ(rate.error(), BuffCostError::OutputOutOfRange);
      continue;
    }
    ASSERT_TRUE(rate) << c.amount;
    EXPECT_EQ(Text(*rate), c.rate) << c.amount << " over " << c.elapsed;
  }
}

// Sets just the net and its completeness flag, leaving the other members at their defaults. The
// net comes as decimal text because the limit cases are wider than an integer literal can be.
LootValuation Loot(std::string_view net, bool complete = true) {
  return LootValuation{.KnownNet = Big(net), .NetComplete = complete};
}

// Profit is net minus buff cost, and its rate follows the truncating hourly rule: 845000 - 2000 =
// 843000, which over half an hour is 1686000 per hour. A loss of 2000 over 7,000,000 ms is
// -1028.57 per hour, so -1028.
TEST(BuffCosts, ProfitAndItsRate) {
  struct Case {
    const char* name;
    LootValuation loot;
    BuffCostSummary cost;
    std::uint64_t elapsed;
    std::string profit, per_hour;  // profit "out" for OutputOutOfRange.
    bool complete;
  };
  // An incomplete net or an incomplete cost clears ProfitComplete, but the known figures are still
  // computed. A rate that does not fit fails the whole call, even when the profit itself fits.
  // With zero elapsed time the profit stays complete and only the rate is missing.
  const Case cases[] = {
      {"positive", Loot("845000"), {.KnownBuffCost = 2'000}, 1'800'000, "843000", "1686000", true},
      {"negative", Loot("0"), {.KnownBuffCost = 2'000}, 7'000'000, "-2000", "-1028", true},
      {"no time", Loot("5"), {}, 0, "5", "none", true},
      {"net incomplete", Loot("5", false), {}, 1, "5", "18000000", false},
      {"cost incomplete", Loot("5"), {.UnknownCostCount = 1, .BuffCostComplete = false}, 1, "5",
       "18000000", false},
      {"largest net", Loot("340282366920938463463374607431768211455"), {}, 1, "out", "", false},
      {"largest positive profit", Loot("170141183460469231731687303715884105727"), {}, 3'600'000,
       "170141183460469231731687303715884105727", "170141183460469231731687303715884105727", true},
      {"lowest profit", Loot("0"), {.KnownBuffCost = Big("170141183460469231731687303715884105728")},
       3'600'000, "-170141183460469231731687303715884105728",
       "-170141183460469231731687303715884105728", true},
      {"below the lowest profit", Loot("0"),
       {.KnownBuffCost = Big("170141183460469231731687303715884105729")}, 3'600'000, "out", "",
       false},
      {"rate out of range", Loot("170141183460469231731687303715884105727"), {}, 1, "out", "", false},
  };
  for (const Case& c : cases) {
    const auto summary = ComputeProfit(c.loot, c.cost, c.elapsed);
    // Rows marked "out" end here, so their per_hour and complete values are placeholders that are
    // not compared.
    if (c.profit == "out") {
      ASSERT_FALSE(summary) << c.name;
      EXPECT_EQ(summary.error(), BuffCostError::OutputOutOfRange) << c.name;
      continue;
    }
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(Text(summary->KnownProfit), c.profit) << c.name;
    EXPECT_EQ(Text(summary->ProfitPerHour), c.per_hour) << c.name;
    EXPECT_EQ(summary->KnownNet, c.loot.KnownNet) << c.name;
    EXPECT_EQ(summary->KnownBuffCost, c.cost.KnownBuffCost) << c.name;
    EXPECT_EQ(summary->ProfitComplete, c.complete) << c.name;
  }
}

}  // namespace
