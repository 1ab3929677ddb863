// LootValues: the market tax table, line values, totals and the error order.

#include "Logic/Source/LootValues.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Logic::LootValues;
using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;
using Logic::ValuationSnapshots::TaxSettings;
using Logic::ValuationSnapshots::ValuationSnapshot;
using ValuationTestSupport::Baseline;
using ValuationTestSupport::Big;
using ValuationTestSupport::kMaxU64;
using ValuationTestSupport::Text;

// Checks how loot lines become gross and net values under a tax setting. A line takes its unit
// price from an override or the item's baseline, multiplies it by the quantity, and applies the
// market tax if the item's treatment calls for it; ValueLoot then adds up the lines and counts the
// unknown values. Amounts reach 128 bits, so large ones are written and compared as decimal text.
constexpr TaxSettings kPlain{};
constexpr TaxSettings kValuePack{.ValuePack = true};
constexpr TaxSettings kRing{.MerchantRing = true};
constexpr TaxSettings kBest{.FamilyFame = 7'000, .ValuePack = true, .MerchantRing = true};

TEST(LootValues, MarketTaxMultiplierByBand) {
  struct Case {
    TaxSettings settings;
    // The share kept after tax, scaled by 100,000,000: 65'000'000 means 65 %.
    std::uint32_t multiplier;
  };
  // Rows sit on both sides of each fame boundary: 1,000, 4,000 and 7,000. The bonuses are added
  // together before they scale the base, so kBest gives 65 % x (1 + 0.015 + 0.05 + 0.30) = 88.725
  // %.
  const Case cases[] = {
      {{.FamilyFame = 0}, 65'000'000},      {{.FamilyFame = 999}, 65'000'000},
      {{.FamilyFame = 1'000}, 65'325'000},  {{.FamilyFame = 3'999}, 65'325'000},
      {{.FamilyFame = 4'000}, 65'650'000},  {{.FamilyFame = 6'999}, 65'650'000},
      {{.FamilyFame = 7'000}, 65'975'000},  {{.FamilyFame = 65'535}, 65'975'000},
      {kRing, 68'250'000},                  {kValuePack, 84'500'000},
      {kBest, 88'725'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarketTaxMultiplier(c.settings), c.multiplier) << c.settings.FamilyFame;
  }
}

TEST(LootValues, NetAfterTheFlooredTax) {
  struct Case {
    const char* gross;
    TaxSettings settings;
    const char* net;
  };
  // The net is rounded down: 7 x 0.65 = 4.55 gives 4, and a gross of 1 leaves 0. In the widest
  // rows, gross times multiplier would not fit 128 bits, yet the result must still be exact.
  const Case cases[] = {
      {"1000000", kPlain, "650000"},
      {"1000000", kValuePack, "845000"},
      {"1000000", kRing, "682500"},
      {"1000000", kBest, "887250"},
      {"7", kPlain, "4"},
      {"7", kBest, "6"},
      {"123456789", kPlain, "80246912"},
      {"1", kPlain, "0"},
      {"2", kPlain, "1"},
      {"0", kBest, "0"},
      {"1000", {.FamilyFame = 3'999}, "653"},
      {"1000", {.FamilyFame = 4'000}, "656"},
      {"1000", {.FamilyFame = 7'000}, "659"},
      {"10", {.FamilyFame = 999}, "6"},
      {"10", {.FamilyFame = 1'000}, "6"},
      {"18446744073709551615", kPlain, "11990383647911208549"},  // Largest 64-bit gross.
      {"18446744073709551616", kPlain, "11990383647911208550"},  // Smallest wide gross.
      {"340282366920938463426481119284349108225", kBest,
       "301915530050602651675145373085038746272"},  // (2^64 - 1)^2.
      {"340282366920938463463374607431768211455", kPlain,
       "221183538498610001251193494830649337445"},  // 2^128 - 1.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(ApplyMarketTax(Big(c.gross), c.settings)), c.net) << c.gross;
  }
}

// Gives the tests one item for each situation: 1 is taxed, 2 is untaxed, 3 has no price, 4 has a
// price but an unknown treatment, and 5 and 6 carry the largest unit price. The value pack makes
// the kept share 84.5 %.
ValuationSnapshot TaxedSnapshot() {
  ValuationSnapshot snapshot{.TaxSettings = kValuePack};
  snapshot.ItemBaselines = {
      {1, Baseline(1, 1'000, ItemPriceSource::Market, ItemTaxTreatment::TaxableMarket)},
      {2, Baseline(2, 300, ItemPriceSource::Vendor, ItemTaxTreatment::Untaxed)},
      {3, Baseline(3, std::nullopt, ItemPriceSource::Unknown, ItemTaxTreatment::TaxableMarket)},
      {4, Baseline(4, 50, ItemPriceSource::Reference, ItemTaxTreatment::Unknown)},
      {5, Baseline(5, kMaxU64, ItemPriceSource::Recorded, ItemTaxTreatment::TaxableReference)},
      {6, Baseline(6, kMaxU64, ItemPriceSource::Recorded, ItemTaxTreatment::Untaxed)},
  };
  return snapshot;
}

struct LineCase {
  const char* name;
  LootLine line;
  // Empty means no override, whereas 0 is a real override that makes the line worth nothing.
  std::optional<std::uint64_t> override_price;
  // Expected amounts as text, with "none" for a value that is not known.
  std::string unit, default_unit, gross, net;
  bool has_override;
};

TEST(LootValues, ValuesOneLine) {
  // An override replaces the unit price but not the default or the treatment: item 3 at 500 x 2
  // gives 1,000 gross and 845 net. Unknown treatment still allows a gross value, but no net.
  const LineCase cases[] = {
      {"taxable market", {1, 1'000}, std::nullopt, "1000", "1000", "1000000", "845000", false},
      {"untaxed vendor", {2, 3}, std::nullopt, "300", "300", "900", "900", false},
      {"no price", {3, 9}, std::nullopt, "none", "none", "none", "none", false},
      {"override without item price", {3, 2}, 500, "500", "none", "1000", "845", true},
      {"override of zero", {1, 5}, 0, "0", "1000", "0", "0", true},
      {"unknown treatment", {4, 2}, std::nullopt, "50", "50", "100", "none", false},
      {"largest line", {5, kMaxU64}, std::nullopt, "18446744073709551615",
       "18446744073709551615", "340282366920938463426481119284349108225",
       "287538600048193001595376545795274996450", false},
  };
  for (const LineCase& c : cases) {
    // A fresh snapshot for each row keeps one row's override out of the next.
    ValuationSnapshot snapshot = TaxedSnapshot();
    // Tests for presence and not for a nonzero price, so the override of 0 is inserted as well.
    if (c.override_price) snapshot.PriceOverrides.emplace(c.line.ItemId, *c.override_price);
    const auto valued = ValueLootLine(c.line, snapshot);
    ASSERT_TRUE(valued) << c.name;
    EXPECT_EQ(valued->ItemId, c.line.ItemId) << c.name;
    EXPECT_EQ(valued->Quantity, c.line.Quantity) << c.name;
    EXPECT_EQ(Text(valued->UnitPrice), c.unit) << c.name;
    EXPECT_EQ(Text(valued->DefaultUnitPrice), c.default_unit) << c.name;
    EXPECT_EQ(valued->HasPriceOverride, c.has_override) << c.name;
    EXPECT_EQ(Text(valued->Gross), c.gross) << c.name;
    EXPECT_EQ(Text(valued->Net), c.net) << c.name;
  }
}

TEST(LootValues, TaxableNetIsUnknownWithoutTaxSettings) {
  ValuationSnapshot snapshot = TaxedSnapshot();
  snapshot.TaxSettings.reset();
  // Gross is 2 x 1,000 + 300 = 2,300. Item 1 is taxable, so without settings its net is left out
  // of the sum and counted as unknown.
  const auto valuation = ValueLoot(std::vector<LootLine>{{1, 2}, {2, 1}}, snapshot);
  ASSERT_TRUE(valuation);
  EXPECT_EQ(Text(valuation->KnownGross), "2300");
  EXPECT_EQ(Text(valuation->KnownNet), "300");  // The untaxed line needs no settings.
  EXPECT_TRUE(valuation->GrossComplete);
  EXPECT_FALSE(valuation->NetComplete);
  EXPECT_EQ(valuation->UnknownGrossCount, 0u);
  EXPECT_EQ(valuation->UnknownNetCount, 1u);
}

TEST(LootValues, TotalsCountsAndOrder) {
  ValuationSnapshot snapshot = TaxedSnapshot();
  // Ids are out of order on purpose, so sorted output would fail the order check below.
  const std::vector<LootLine> lines = {{4, 2}, {1, 1'000}, {3, 1}, {2, 3}};
  const auto valuation = ValueLoot(lines, snapshot);
  ASSERT_TRUE(valuation);
  EXPECT_EQ(Text(valuation->KnownGross), "1001000");  // 100 + 1,000,000 + 900.
  // 845,000 from item 1 plus 900 from item 2. Items 4 and 3 have no known net and make up the
  // count of 2.
  EXPECT_EQ(Text(valuation->KnownNet), "845900");
  EXPECT_EQ(valuation->UnknownGrossCount, 1u);
  EXPECT_EQ(valuation->UnknownNetCount, 2u);
  EXPECT_FALSE(valuation->GrossComplete);
  EXPECT_FALSE(valuation->NetComplete);
  ASSERT_EQ(valuation->Lines.size(), 4u);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(valuation->Lines[index].ItemId, lines[index].ItemId);  // Input order kept.
  }

  // No lines is a success, with zero totals that count as complete.
  const auto empty = ValueLoot({}, snapshot);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, LootValuation{});
  EXPECT_TRUE(empty->GrossComplete && empty->NetComplete);
}

TEST(LootValues, FullSessionLimit) {
  ValuationSnapshot snapshot;
  std::vector<LootLine> lines;
  for (std::uint32_t id = 1; id <= kMaxLootLines; ++id) {
    snapshot.ItemBaselines.emplace(id, Baseline(id, id));
    lines.push_back({id, 1});
  }
  // Exactly kMaxLootLines lines are still accepted; the line inserted next is one too many.
  EXPECT_TRUE(ValueLoot(lines, snapshot));
  lines.insert(lines.begin(), LootLine{0, 0});  // Invalid, but the count is tested first.
  EXPECT_EQ(ValueLoot(lines, snapshot).error().Kind, ValuationErrorKind::ItemLimitReached);
}

TEST(LootValues, ErrorsAndTheirTexts) {
  struct Case {
    const char* name;
    std::vector<LootLine> lines;
    std::string text;
  };
  // Lines are checked in order and the first error wins. Within a line, item 0 is refused before
  // the duplicate test, and the duplicate test comes before the quantity, so {1, 0} after {1, 1}
  // reports a duplicate.
  const Case cases[] = {
      {"quantity 0", {{1, 0}}, "InvalidLoot"},
      {"item 0", {{0, 4}}, "InvalidLoot"},
      {"two lines of item 0", {{0, 1}, {0, 1}}, "InvalidLoot"},
      {"no baseline", {{1, 1}, {42, 1}}, "MissingItemBaseline { ItemId: 42 }"},
      {"repeated item", {{2, 1}, {1, 1}, {2, 5}}, "DuplicateItem { ItemId: 2 }"},
      {"repeat before its missing baseline", {{42, 1}, {1, 1}}, "MissingItemBaseline { ItemId: 42 }"},
      {"repeat tested before the line", {{1, 1}, {1, 0}}, "DuplicateItem { ItemId: 1 }"},
      {"two widest gross values", {{5, kMaxU64}, {6, kMaxU64}}, "ArithmeticOverflow"},
  };
  for (const Case& c : cases) {
    const auto valuation = ValueLoot(c.lines, TaxedSnapshot());
    ASSERT_FALSE(valuation) << c.name;
    EXPECT_EQ(DisplayText(valuation.error()), c.text) << c.name;
  }
  // Formats the error directly, which avoids building an oversized list.
  EXPECT_EQ(DisplayText(ValuationError{ValuationErrorKind::ItemLimitReached}), "ItemLimitReached");
}

TEST(LootValues, TotalsOverflowJustPastTheRange) {
  // (2^64 - 1)^2 + (2^64 - 1) = 2^128 - 2^64 fits; with 3 x (2^64 - 1) units of
  // the second line the sum is 2^128 + 2^64 - 2.
  ValuationSnapshot snapshot = TaxedSnapshot();
  // Item 2 still costs 300 here, so the sum is (2^64 - 1)^2 + 300.
  const std::vector<LootLine> fits = {{6, kMaxU64}, {2, 1}};
  EXPECT_TRUE(ValueLoot(fits, snapshot));
  snapshot.ItemBaselines.at(2).ItemPrice = kMaxU64;
  snapshot.ItemBaselines.at(2).VendorUnitPrice = kMaxU64;
  // Two units would reach exactly 2^128 - 1, the largest value that fits, so three is the smallest
  // quantity that overflows.
  const std::vector<LootLine> overflows = {{6, kMaxU64}, {2, 3}};
  EXPECT_EQ(ValueLoot(overflows, snapshot).error().Kind, ValuationErrorKind::ArithmeticOverflow);
}

}  // namespace
