// ValuationSnapshots: consistency, first-baseline-wins, overrides, limits and
// the order of the snapshot checks.

#include "Logic/Source/ValuationSnapshots.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Logic::ValuationSnapshots;
using ValuationTestSupport::Baseline;

// Ids run from 1 to `count`, each under its own key with price 100 and the helper's default
// source, Recorded. Every entry is therefore valid on its own, and a test can break one thing at a
// time.
ValuationSnapshot SnapshotWithItems(std::uint32_t count) {
  ValuationSnapshot snapshot;
  for (std::uint32_t id = 1; id <= count; ++id) {
    snapshot.ItemBaselines.emplace(id, Baseline(id, 100));
  }
  return snapshot;
}

struct ConsistencyCase {
  const char* name;
  PriceBaseline baseline;
  bool consistent;
};

TEST(ValuationSnapshots, ConsistencyOfSourceAndPrices) {
  PriceBaseline unknown_with_market{.ItemID = 1, .MarketUnitPrice = 900};
  PriceBaseline market_mismatch = Baseline(1, 1'200, ItemPriceSource::Market);
  // The helper copied 1,200 into the market unit price. Raising that copy alone by one leaves
  // 1,200 against 1,201, so the check must be exact equality, not a tolerance.
  market_mismatch.MarketUnitPrice = 1'201;
  // Built field by field because the `Baseline` helper would fill in the vendor unit price and
  // make the case consistent.
  PriceBaseline vendor_missing_unit{.ItemID = 1, .ItemPrice = 5, .ItemPriceSource = ItemPriceSource::Vendor};
  const ConsistencyCase cases[] = {
      {"unknown without price", PriceBaseline{.ItemID = 1}, true},
      {"unknown with a market unit price", unknown_with_market, true},
      {"unknown with an item price", Baseline(1, 5, ItemPriceSource::Unknown), false},
      {"market equal", Baseline(1, 1'200, ItemPriceSource::Market), true},
      {"market 1200 against 1201", market_mismatch, false},
      {"vendor without its unit price", vendor_missing_unit, false},
      {"reference equal", Baseline(1, 7, ItemPriceSource::Reference), true},
      {"market without any price", Baseline(1, std::nullopt, ItemPriceSource::Market), false},
      {"recorded without unit prices", Baseline(1, 1'200, ItemPriceSource::Recorded), true},
      {"recorded without price", Baseline(1, std::nullopt, ItemPriceSource::Recorded), false},
  };
  for (const ConsistencyCase& c : cases) {
    EXPECT_EQ(IsConsistentBaseline(c.baseline), c.consistent) << c.name;
    // Each case needs a fresh map: all of them use item 1, and inserting an item that is already
    // present succeeds without a consistency check, which would hide the refusals expected here.
    BaselineMap map;
    const auto inserted = InsertPriceBaseline(map, c.baseline);
    EXPECT_EQ(inserted.has_value(), c.consistent) << c.name;
    if (!c.consistent) {
      EXPECT_EQ(inserted.error(), PriceBaselineError::InvalidPriceEvidence) << c.name;
    }
  }
}

TEST(ValuationSnapshots, FirstBaselineOfAnItemWins) {
  BaselineMap map;
  ASSERT_TRUE(InsertPriceBaseline(map, Baseline(7, 1'200, ItemPriceSource::Market)));
  // A second insert reports success but is discarded; the map still holds 1,200 below, not 999.
  EXPECT_TRUE(InsertPriceBaseline(map, Baseline(7, 999, ItemPriceSource::Market)));
  // On an empty map this baseline would be refused with InvalidPriceEvidence. Success here pins
  // the order: presence is checked before consistency.
  EXPECT_TRUE(InsertPriceBaseline(map, Baseline(7, 5, ItemPriceSource::Unknown)));  // Inconsistent.
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(7), Baseline(7, 1'200, ItemPriceSource::Market));
  // The baseline is consistent by itself (Recorded, price 1), so the id alone causes the refusal.
  EXPECT_EQ(InsertPriceBaseline(map, Baseline(0, 1)).error(), PriceBaselineError::InvalidItemId);
  EXPECT_EQ(FindPriceBaseline(map, 7)->ItemPrice, 1'200u);
  // Unlike insertion, a find has no error channel: item 0 gives null just as the absent item 8
  // does.
  EXPECT_EQ(FindPriceBaseline(map, 0), nullptr);
  EXPECT_EQ(FindPriceBaseline(map, 8), nullptr);
}

TEST(ValuationSnapshots, BaselineLimitRefusesOnlyNewItems) {
  ValuationSnapshot snapshot = SnapshotWithItems(kMaxValuationItems);
  // The map already holds ids 1 to 4,096, so 5,000 would be a new entry.
  EXPECT_EQ(InsertPriceBaseline(snapshot.ItemBaselines, Baseline(5'000, 1)).error(),
            PriceBaselineError::ItemLimitReached);
  // Item 17 is already present, so a full map still accepts the call and its size stays the same.
  EXPECT_TRUE(InsertPriceBaseline(snapshot.ItemBaselines, Baseline(17, 1)));
  EXPECT_EQ(snapshot.ItemBaselines.size(), kMaxValuationItems);
  // The limit is inclusive: exactly 4,096 baselines still validate.
  EXPECT_TRUE(ValidateValuationSnapshot(snapshot));
}

TEST(ValuationSnapshots, OverridesNeedABaseline) {
  ValuationSnapshot snapshot = SnapshotWithItems(2);
  // Item 2 keeps a baseline but has no price, which is consistent for source Unknown. The lookup
  // below relies on this to tell a known item without a price from an unknown item.
  snapshot.ItemBaselines.at(2) = Baseline(2, std::nullopt, ItemPriceSource::Unknown);
  EXPECT_EQ(SetPriceOverride(snapshot, 0, 5).error(), PriceBaselineError::InvalidItemId);
  EXPECT_EQ(SetPriceOverride(snapshot, 3, 5).error(), PriceBaselineError::UnknownItem);
  ASSERT_TRUE(SetPriceOverride(snapshot, 1, 0));  // Zero is a known price.
  // The result has two layers: the outer one holds an error or a value, the inner one is an
  // optional price. The `*` removes only the outer layer.
  EXPECT_EQ(*LookupItemPrice(snapshot, 1), 0u);
  // A later override replaces the earlier one, the opposite of the rule for baselines.
  ASSERT_TRUE(SetPriceOverride(snapshot, 1, 70));
  EXPECT_EQ(*LookupItemPrice(snapshot, 1), 70u);
  EXPECT_EQ(*LookupItemPrice(snapshot, 2), std::nullopt);  // No price is not an error.
  EXPECT_EQ(LookupItemPrice(snapshot, 0).error(), PriceBaselineError::InvalidItemId);
  EXPECT_EQ(LookupItemPrice(snapshot, 3).error(), PriceBaselineError::UnknownItem);

  const ValuationSnapshot before = snapshot;
  EXPECT_TRUE(ClearPriceOverride(snapshot, 2));  // No override: nothing changes.
  EXPECT_EQ(snapshot, before);
  EXPECT_EQ(ClearPriceOverride(snapshot, 3).error(), PriceBaselineError::UnknownItem);
  EXPECT_EQ(ClearPriceOverride(snapshot, 0).error(), PriceBaselineError::InvalidItemId);
  ASSERT_TRUE(ClearPriceOverride(snapshot, 1));
  // The override lay over the baseline without changing it, so clearing it brings back the
  // original 100.
  EXPECT_EQ(*LookupItemPrice(snapshot, 1), 100u);
}

TEST(ValuationSnapshots, ValidationReportsTheFirstFailureInOrder) {
  struct Case {
    const char* name;
    ValuationSnapshot snapshot;
    // Empty means that the snapshot must validate.
    std::optional<PriceBaselineError> error;
  };
  ValuationSnapshot too_many_overrides = SnapshotWithItems(3);
  too_many_overrides.ItemBaselines.at(1).ItemID = 0;  // Would fail later; the limit comes first.
  // Ids 4 to 4,097 have no baseline either, so this snapshot also breaks the UnknownItem rule.
  // Only the limit may be reported.
  for (std::uint32_t id = 1; id <= kMaxValuationItems + 1; ++id) {
    too_many_overrides.PriceOverrides.emplace(id, 1);
  }
  ValuationSnapshot wrong_key = SnapshotWithItems(6);
  // The entry stays under key 5 but now names item 6, so key and content disagree although item 6
  // has a proper entry of its own.
  wrong_key.ItemBaselines.at(5).ItemID = 6;
  ValuationSnapshot zero_id = SnapshotWithItems(2);
  zero_id.ItemBaselines.at(2).ItemID = 0;
  ValuationSnapshot inconsistent_before_key = SnapshotWithItems(3);
  // Entry 2 has two faults: it names item 9 under key 2, and it has a price with source Unknown.
  // The expected InvalidPriceEvidence shows that consistency is checked before the key.
  inconsistent_before_key.ItemBaselines.at(2) = Baseline(9, 1, ItemPriceSource::Unknown);
  ValuationSnapshot orphan_override = SnapshotWithItems(2);
  orphan_override.PriceOverrides.emplace(3, 1);
  ValuationSnapshot zero_override = SnapshotWithItems(2);
  // Item 0 has no baseline either; InvalidItemId rather than UnknownItem shows that the id is
  // checked before the baseline is looked up.
  zero_override.PriceOverrides.emplace(0, 1);
  ValuationSnapshot zero_key = SnapshotWithItems(2);
  // The stored baseline is consistent and names item 1, so the fault lies in the key alone.
  zero_key.ItemBaselines.emplace(0, Baseline(1, 5));
  ValuationSnapshot valid = SnapshotWithItems(4);
  valid.PriceOverrides.emplace(2, 0);
  valid.TaxSettings = TaxSettings{.FamilyFame = 65'535, .ValuePack = true};

  const Case cases[] = {
      {"4,097 overrides", too_many_overrides, PriceBaselineError::ItemLimitReached},
      {"4,097 baselines", SnapshotWithItems(kMaxValuationItems + 1),
       PriceBaselineError::ItemLimitReached},
      {"key 5 holds item 6", wrong_key, PriceBaselineError::InvalidItemId},
      {"item id 0", zero_id, PriceBaselineError::InvalidItemId},
      {"inconsistent before its key", inconsistent_before_key,
       PriceBaselineError::InvalidPriceEvidence},
      {"override without baseline", orphan_override, PriceBaselineError::UnknownItem},
      {"override of item 0", zero_override, PriceBaselineError::InvalidItemId},
      {"baseline under key 0", zero_key, PriceBaselineError::InvalidItemId},
      {"valid", valid, std::nullopt},
      {"empty", ValuationSnapshot{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = ValidateValuationSnapshot(c.snapshot);
    if (c.error) {
      // An assertion, because `error()` may be read only from a failed result.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

TEST(ValuationSnapshots, NamesRoundTrip) {
  // The bound is a literal: a new enumerator with value 5 goes untested until it is raised.
  for (std::uint8_t value = 0; value < 5; ++value) {
    const auto source = static_cast<ItemPriceSource>(value);
    EXPECT_EQ(ParseItemPriceSource(ItemPriceSourceName(source)), source);
  }
  for (std::uint8_t value = 0; value < 4; ++value) {
    const auto treatment = static_cast<ItemTaxTreatment>(value);
    EXPECT_EQ(ParseItemTaxTreatment(ItemTaxTreatmentName(treatment)), treatment);
  }
  EXPECT_EQ(ItemPriceSourceName(ItemPriceSource::Recorded), "Recorded");
  EXPECT_EQ(ItemTaxTreatmentName(ItemTaxTreatment::TaxableReference), "TaxableReference");
  EXPECT_EQ(ParseItemPriceSource("market"), std::nullopt);
  EXPECT_EQ(ParseItemTaxTreatment(""), std::nullopt);
  EXPECT_EQ(ItemPriceSourceName(static_cast<ItemPriceSource>(9)), "Invalid");  // Only a cast.
  // A source outside the enumeration is inconsistent even with a price, so it cannot pass as
  // Recorded.
  EXPECT_FALSE(IsConsistentBaseline({.ItemID = 1, .ItemPrice = 1,
                                     .ItemPriceSource = static_cast<ItemPriceSource>(9)}));
  EXPECT_EQ(DisplayText(PriceBaselineError::InvalidPriceEvidence), "InvalidPriceEvidence");
  EXPECT_EQ(DisplayText(PriceBaselineError::DuplicateItem), "DuplicateItem");
}

}  // namespace
