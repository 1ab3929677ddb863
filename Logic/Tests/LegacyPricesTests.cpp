// LegacyPrices: contribution records, the reference repair and the import.

#include "Logic/Source/LegacyPrices.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Logic::LegacyPrices;
using Logic::ValuationSnapshots::ItemPriceSource;
using Logic::ValuationSnapshots::ItemTaxTreatment;
using Logic::ValuationSnapshots::PriceBaseline;
using Logic::ValuationSnapshots::PriceBaselineError;
using Logic::ValuationSnapshots::ValuationSnapshot;
using ValuationTestSupport::Baseline;
using ValuationTestSupport::Big;
using ValuationTestSupport::kMaxU64;

// Checks three steps that bring old price data into valuation snapshots. ConvertLegacyPrice turns
// a contribution record into a baseline, ConvertPriceRecord repairs old entries of one particular
// item, and ImportLegacyBaselines writes finished baselines into a snapshot. Each step reports a
// PriceBaselineError on bad input, and the import must then leave the snapshot as it was.
TEST(LegacyPrices, ContributionRecordsBecomeBaselines) {
  struct Case {
    const char* name;
    LegacyPriceRecord record;
    std::optional<std::uint64_t> item_price;
    ItemPriceSource source;
    ItemTaxTreatment treatment;
  };
  // The unit price is gross / quantity if that divides evenly and fits 64 bits: 1,000 / 4 = 250
  // wins over a market price of 260. Otherwise the rows show the order default, market, reference,
  // vendor, so 1,000 / 3 falls through to 333 or 300. The tax treatment is decided separately:
  // equal gross and net mean Untaxed even when a market price exists.
  const Case cases[] = {
      {"recorded from gross", {.ItemId = 1, .Quantity = 4, .GrossContribution = 1'000,
                               .NetContribution = 650, .MarketPrice = 260},
       250, ItemPriceSource::Recorded, ItemTaxTreatment::TaxableMarket},
      {"gross equals net", {.ItemId = 1, .Quantity = 2, .GrossContribution = 500,
                            .NetContribution = 500, .VendorPrice = 250},
       250, ItemPriceSource::Recorded, ItemTaxTreatment::Untaxed},
      {"not a multiple, reference", {.ItemId = 1, .Quantity = 3, .GrossContribution = 1'000,
                                     .VendorPrice = 100, .ReferencePrice = 300},
       300, ItemPriceSource::Reference, ItemTaxTreatment::TaxableReference},
      {"not a multiple, default", {.ItemId = 1, .Quantity = 3, .GrossContribution = 1'000,
                                   .DefaultUnitPrice = 333, .MarketPrice = 340},
       333, ItemPriceSource::Recorded, ItemTaxTreatment::TaxableMarket},
      {"vendor only", {.ItemId = 1, .Quantity = 5, .VendorPrice = 40},
       40, ItemPriceSource::Vendor, ItemTaxTreatment::Unknown},
      {"net and vendor", {.ItemId = 1, .Quantity = 5, .NetContribution = 90, .VendorPrice = 40},
       40, ItemPriceSource::Vendor, ItemTaxTreatment::TaxableMarket},
      {"nothing else", {.ItemId = 1, .Quantity = 1},
       std::nullopt, ItemPriceSource::Unknown, ItemTaxTreatment::Unknown},
      {"not a multiple, nothing else", {.ItemId = 1, .Quantity = 3, .GrossContribution = 1'000},
       std::nullopt, ItemPriceSource::Unknown, ItemTaxTreatment::Unknown},
      {"gross equals net beats market", {.ItemId = 1, .Quantity = 1, .GrossContribution = 7,
                                         .NetContribution = 7, .MarketPrice = 9},
       7, ItemPriceSource::Recorded, ItemTaxTreatment::Untaxed},
      {"quotient past 64 bits", {.ItemId = 1, .Quantity = 1,
                                 .GrossContribution = Big("18446744073709551616"),
                                 .DefaultUnitPrice = 5},
       5, ItemPriceSource::Recorded, ItemTaxTreatment::Unknown},
      {"largest quotient", {.ItemId = 1, .Quantity = 2,
                            .GrossContribution = Big("36893488147419103230")},
       kMaxU64, ItemPriceSource::Recorded, ItemTaxTreatment::Unknown},
      {"market before reference", {.ItemId = 1, .Quantity = 1, .MarketPrice = 8,
                                   .ReferencePrice = 6},
       8, ItemPriceSource::Market, ItemTaxTreatment::TaxableMarket},
  };
  for (const Case& c : cases) {
    const auto baseline = ConvertLegacyPrice(c.record);
    // Stops the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(baseline) << c.name;
    EXPECT_EQ(baseline->ItemID, c.record.ItemId) << c.name;
    EXPECT_EQ(baseline->ItemPrice, c.item_price) << c.name;
    EXPECT_EQ(baseline->ItemPriceSource, c.source) << c.name;
    EXPECT_EQ(baseline->ItemTaxTreatment, c.treatment) << c.name;
    // The three source prices are carried over unchanged, whichever of them was chosen as the item
    // price.
    EXPECT_EQ(baseline->MarketUnitPrice, c.record.MarketPrice) << c.name;
    EXPECT_EQ(baseline->VendorUnitPrice, c.record.VendorPrice) << c.name;
    EXPECT_EQ(baseline->ReferenceUnitPrice, c.record.ReferencePrice) << c.name;
  }
}

TEST(LegacyPrices, RecordErrors) {
  // Quantity 0 is refused even though the market price alone could price the item.
  EXPECT_EQ(ConvertLegacyPrice({.ItemId = 1, .Quantity = 0, .MarketPrice = 5}).error(),
            PriceBaselineError::InvalidPriceEvidence);
  // Both fields are invalid here, which pins down that the item id is tested before the quantity.
  EXPECT_EQ(ConvertLegacyPrice({.ItemId = 0, .Quantity = 0}).error(),
            PriceBaselineError::InvalidItemId);
  LegacyPriceRecord record{.ItemId = 3, .Quantity = 1, .MarketPrice = 2};
  record.Evidence = {.Region = "EU", .SourceId = "Legacy saved contributions",
                     .RecordedAtUnixMilliseconds = 77};
  // The evidence must arrive in the baseline as it was recorded.
  EXPECT_EQ(ConvertLegacyPrice(record)->Evidence, record.Evidence);
}

// Builds an entry for the one item id the repair applies to. Its price of 1 matches none of the
// prices used in the table, so a repair is visible in the result.
PriceBaseline RepairItem(std::optional<std::uint64_t> market, std::optional<std::uint64_t> vendor,
                         std::optional<std::uint64_t> reference) {
  PriceBaseline entry{.ItemID = kReferenceRepairItemId,
                      .ItemPrice = 1,
                      .ItemPriceSource = ItemPriceSource::Recorded,
                      .ItemTaxTreatment = ItemTaxTreatment::TaxableMarket,
                      .MarketUnitPrice = market,
                      .VendorUnitPrice = vendor,
                      .ReferenceUnitPrice = reference};
  entry.Evidence.SourceId = "old";
  return entry;
}

TEST(LegacyPrices, ReferenceRepairOfOldVersions) {
  struct Case {
    const char* name;
    PriceBaseline entry;
    std::optional<std::uint32_t> version;
    bool repaired;
    // Read only when repaired is true; the other rows hold 0 as a filler.
    std::uint64_t price;
  };
  // Rows without a version, or with version 0 or 1, can be repaired; version 2 is left alone. The
  // reference price is used first, so 80 wins over a vendor price of 100. The vendor price steps
  // in only when there is no market price either, which is why market 60 with vendor 100 stays
  // unchanged.
  const Case cases[] = {
      {"vendor only, no version", RepairItem(std::nullopt, 100, std::nullopt), std::nullopt, true, 100},
      {"vendor only, version 1", RepairItem(std::nullopt, 100, std::nullopt), 1, true, 100},
      {"vendor only, version 2", RepairItem(std::nullopt, 100, std::nullopt), 2, false, 0},
      {"market, no reference", RepairItem(60, 100, std::nullopt), std::nullopt, false, 0},
      {"market, no reference, version 0", RepairItem(60, 100, std::nullopt), 0, false, 0},
      {"reference first", RepairItem(60, 100, 80), 0, true, 80},
      {"nothing to repair with", RepairItem(std::nullopt, std::nullopt, std::nullopt), 0, false, 0},
  };
  for (const Case& c : cases) {
    const auto converted = ConvertPriceRecord(c.entry, c.version);
    ASSERT_TRUE(converted) << c.name;
    if (!c.repaired) {
      // An entry that needs no repair is a success and comes back identical, not an error.
      EXPECT_EQ(*converted, c.entry) << c.name;
      continue;
    }
    // Starting from the input proves that only the four fields set below change; market price,
    // vendor price and evidence such as SourceId must survive.
    PriceBaseline expected = c.entry;
    expected.ItemPrice = c.price;
    expected.ReferenceUnitPrice = c.price;
    expected.ItemPriceSource = ItemPriceSource::Reference;
    expected.ItemTaxTreatment = ItemTaxTreatment::TaxableReference;
    EXPECT_EQ(*converted, expected) << c.name;
  }
  PriceBaseline other = RepairItem(std::nullopt, 100, std::nullopt);
  // The data equals the first repaired row except for the id, so the id alone prevents the repair.
  other.ItemID = 721003;
  EXPECT_EQ(*ConvertPriceRecord(other, std::nullopt), other);
  other.ItemID = 0;
  EXPECT_EQ(ConvertPriceRecord(other, 1).error(), PriceBaselineError::InvalidItemId);
  // A price of 2 with an Unknown source contradicts itself and is refused, though this item is not
  // the one being repaired.
  EXPECT_EQ(ConvertPriceRecord(Baseline(4, 2, ItemPriceSource::Unknown), 1).error(),
            PriceBaselineError::InvalidPriceEvidence);
}

TEST(LegacyPrices, ImportIsAllOrNothing) {
  ValuationSnapshot snapshot;
  snapshot.ItemBaselines = {{1, Baseline(1, 10)}, {2, Baseline(2, 20)}, {3, Baseline(3, 30)}};
  snapshot.PriceOverrides = {{2, 5}};
  // Full copy for comparison after each failed import.
  const ValuationSnapshot before = snapshot;
  struct Case {
    const char* name;
    std::vector<PriceBaseline> entries;
    PriceBaselineError error;
  };
  // Several rows start with a valid entry, such as item 1 changing from 10 to 11. An import that
  // wrote entries while still checking them would leave that change behind. The last row is both
  // inconsistent and unknown, and shows that consistency is tested first.
  const Case cases[] = {
      {"later unknown item", {Baseline(1, 11), Baseline(9, 1)}, PriceBaselineError::UnknownItem},
      {"repeated item", {Baseline(2, 11), Baseline(1, 1), Baseline(2, 3)},
       PriceBaselineError::DuplicateItem},
      {"item 0", {Baseline(1, 11), Baseline(0, 1)}, PriceBaselineError::InvalidItemId},
      {"inconsistent", {Baseline(1, 11, ItemPriceSource::Unknown)},
       PriceBaselineError::InvalidPriceEvidence},
      {"inconsistent before unknown", {Baseline(9, 11, ItemPriceSource::Unknown)},
       PriceBaselineError::InvalidPriceEvidence},
  };
  for (const Case& c : cases) {
    const auto imported = ImportLegacyBaselines(snapshot, c.entries);
    ASSERT_FALSE(imported) << c.name;
    EXPECT_EQ(imported.error(), c.error) << c.name;
    // The snapshot is shared by all rows, so a partial write would also spoil the rows that
    // follow.
    EXPECT_EQ(snapshot, before) << c.name;
  }
  // An empty import succeeds and changes nothing.
  EXPECT_TRUE(ImportLegacyBaselines(snapshot, {}));
  EXPECT_EQ(snapshot, before);
  // The entries are not in id order, so they must be matched by item id and not by position.
  const std::vector<PriceBaseline> entries = {Baseline(3, 33), Baseline(2, 22, ItemPriceSource::Market)};
  ASSERT_TRUE(ImportLegacyBaselines(snapshot, entries));
  EXPECT_EQ(snapshot.ItemBaselines.at(3), entries[0]);
  EXPECT_EQ(snapshot.ItemBaselines.at(2), entries[1]);
  EXPECT_EQ(snapshot.ItemBaselines.at(1), before.ItemBaselines.at(1));
  // Item 2 has an override and gets a new baseline; the override must remain.
  EXPECT_EQ(snapshot.PriceOverrides, before.PriceOverrides);
}

}  // namespace
