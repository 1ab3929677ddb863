// Rows: the display rows' fallbacks and limits.

#include "Tracking/Source/Engine/Rows.hpp"

#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace Tracking::StateFixtures;
using Tracking::Catalogue::ItemNameTable;

// Keys that give no row still use up the limit. Of the first four keys just "11:0" yields a row:
// "12:1" has another suffix, "x:0" no number and "14" no suffix. The other 124 of the 128 places
// go to the ids 100 to 223. Cutting the finished rows at 128 instead would end at item 226.
TEST(Rows, SpotPreviewExaminesThe128FirstKeys) {
  std::vector<std::string> keys = {"11:0", "12:1", "x:0", "14"};
  for (uint32_t id = 100; keys.size() < 200; ++id) keys.push_back(std::to_string(id) + ":0");
  const auto rows = Tracking::Rows::BuildSpotPreviewRows(keys, FixtureCatalogue(), ItemNameTable{}, "NA");
  ASSERT_EQ(rows.size(), 1u + 124u);
  EXPECT_EQ(rows[0].ItemId, kTrashByRow);
  EXPECT_TRUE(rows[0].Trash);
  EXPECT_EQ(rows[0].Quantity, "1");
  EXPECT_EQ(rows[0].IconKey, std::nullopt);  // No fallback icon in a preview.
  EXPECT_EQ(rows[0].Net, std::nullopt);
  EXPECT_FALSE(rows[0].HasPriceOverride);
  EXPECT_EQ(rows.back().ItemId, 223u);
}

TEST(Rows, PickupPreviewPricesWithTheSession) {
  auto state = FixtureState();
  // Stores a baseline of 250 for the override of 300 to beat. The two prices must differ, or the
  // results would not show which one was used.
  AddLoot(state, kValuable, 1, 250);
  ASSERT_TRUE(Logic::ValuationSnapshots::SetPriceOverride(state.Session.Valuation, kValuable, 300).has_value());
  // An entry that cannot be priced or counted still yields an item, so the result keeps the size
  // and order of the input. The first entry is worth 3 x 300 = 900.
  const std::vector<Tracking::CaptureProtocol::PickupEntry> entries = {
      {kValuable, "3"}, {kValuable, ""}, {kTrashByRow, "2"}};
  const auto items =
      Tracking::Rows::BuildPickupPreviewItems(entries, state.Catalogue, state.ItemNames, state.Session.Valuation);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].UnitPrice, "300");
  EXPECT_EQ(items[0].Gross, "900");
  EXPECT_EQ(items[0].IconKey, Tracking::IconKeys::DeriveItemIconKey(kValuable));
  EXPECT_EQ(items[1].UnitPrice, "300");
  EXPECT_EQ(items[1].Gross, std::nullopt);  // Empty quantity.
  EXPECT_EQ(items[2].UnitPrice, std::nullopt);  // No baseline.
  EXPECT_EQ(items[2].Gross, std::nullopt);
  EXPECT_FALSE(items[2].Rare);
}

TEST(Rows, BuffSummaries) {
  auto catalogue = FixtureCatalogue();
  Tracking::PageRecords::BuffSummary known;
  known.Id = "food";
  known.Name = "Hearty Stew";
  known.Category = "Food";
  known.Group = "meal";
  // Disagrees with the 5,000 of the selected buff, so the "5000" expected below shows that the
  // cost comes from the selection, while name and group come from the catalogue.
  known.CostPerUse = "1";
  catalogue.Buffs.push_back(known);
  auto food = Buff("food", 5000, 1'800'000);
  food.Evidence.SourceId = "market";
  food.Evidence.Region = "EU";
  food.Evidence.SourceTimestampUnixMilliseconds = 1'766'052'000'000;
  // Has no catalogue entry, so its name falls back to the id and its category to empty text. The
  // reset cost stays absent instead of becoming "0", which keeps an unknown cost distinct from a
  // free buff.
  auto unknown = Buff("elixir", 10, 60'000);
  unknown.ChargeDenominator = 3;
  unknown.CostPerUse.reset();
  const auto summaries = Tracking::Rows::BuildBuffSummaries(std::vector{food, unknown}, catalogue);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].Name, "Hearty Stew");
  EXPECT_EQ(summaries[0].Group, "meal");
  EXPECT_EQ(summaries[0].CostPerUse, "5000");
  EXPECT_EQ(summaries[0].DurationMilliseconds, "1800000");
  EXPECT_EQ(summaries[0].CostSource, "market");
  EXPECT_EQ(summaries[0].CostRegion, "EU");
  ASSERT_TRUE(summaries[0].RetrievedAt.has_value());
  EXPECT_TRUE(summaries[0].RetrievedAt->starts_with("2025-12-18T10:00:00")) << *summaries[0].RetrievedAt;
  EXPECT_EQ(summaries[1].Id, "elixir");
  EXPECT_EQ(summaries[1].Name, "elixir");
  EXPECT_EQ(summaries[1].Category, "");
  EXPECT_EQ(summaries[1].CostPerUse, std::nullopt);
  EXPECT_EQ(summaries[1].ChargeDenominator, 3u);
  EXPECT_EQ(summaries[1].CostSource, "");
  EXPECT_EQ(Tracking::Rows::CollectSelectedBuffIds(std::vector{food, unknown}),
            (std::vector<std::string>{"food", "elixir"}));
}

TEST(Rows, HistoryRowIcons) {
  auto state = FixtureState();
  auto catalogue = FixtureCatalogue();
  Tracking::PageRecords::SpotEntry meadow;
  meadow.Id = "meadow";
  meadow.Name = "Meadow";
  meadow.Activity = "gathering";
  meadow.IconKey = "meadow.png";
  catalogue.Spots.push_back(meadow);
  ItemNameTable names;
  names.Names[kTrashByKind] = {"Bone", "bone.png"};
  auto record = Tracking::Session::BuildSessionReport(state.Session, 0).value();
  record.Metadata.Id = "a";
  record.Metadata.SpotId = "quarry";  // Keys 11 (no icon) then 14 (trash with icon).
  record.Report.ElapsedTime = 90'000;
  record.Metadata.MonsterDamageType = "human";
  auto gathering = record;
  gathering.Metadata.Id = "b";
  gathering.Metadata.SpotId = "meadow";
  gathering.Metadata.Activity = Tracking::ArchiveRecords::ActivityType::Gathering;
  auto unknown_spot = record;
  unknown_spot.Metadata.SpotId = "nowhere";
  auto no_icon = record;
  // Without this entry neither item of the quarry has an icon, so the row in "none" must stay
  // without one. The entry has to be back before the second build, where row "a" passes over item
  // 11 and takes bone.png from item 14.
  names.Names.erase(kTrashByKind);
  const auto none = Tracking::Rows::BuildHistoryRows(std::vector{no_icon}, catalogue, names);
  names.Names[kTrashByKind] = {"Bone", "bone.png"};
  const auto rows = Tracking::Rows::BuildHistoryRows(std::vector{record, gathering, unknown_spot}, catalogue, names);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Id, "a");
  EXPECT_EQ(rows[0].ElapsedMilliseconds, "90000");
  EXPECT_EQ(rows[0].MonsterDamageType, "human");
  EXPECT_EQ(rows[0].IconKey, "bone.png");
  EXPECT_EQ(rows[1].IconKey, "meadow.png");
  EXPECT_EQ(rows[2].IconKey, std::nullopt);
  EXPECT_EQ(none[0].IconKey, std::nullopt);
}

}  // namespace

namespace {

TEST(Rows, SumTrashQuantityCountsTrashLinesOnly) {
  const auto catalogue = FixtureCatalogue();
  std::vector<Logic::LootValues::ValuedLootLine> lines(3);
  lines[0].ItemId = kTrashByRow;
  // The largest 64-bit value. Adding the 2 of the other trash line gives
  // 18,446,744,073,709,551,617, which would wrap to 1 in 64 bits, so the sum has to be wider. The
  // 7 valuables between them stay out.
  lines[0].Quantity = 18'446'744'073'709'551'615u;
  lines[1].ItemId = kValuable;
  lines[1].Quantity = 7;
  lines[2].ItemId = kTrashByKind;
  lines[2].Quantity = 2;
  EXPECT_EQ(Tracking::Rows::SumTrashQuantity(lines, catalogue),
            static_cast<unsigned __int128>(18'446'744'073'709'551'615u) + 2);
  EXPECT_EQ(Tracking::Rows::SumTrashQuantity({}, catalogue), 0u);
}

}  // namespace

namespace {

// The walk beside the name table and the baselines finds each line's entries
// however the tables and the lines interleave: whole runs of items missing
// from a table, tables that end early or begin late, items each table lacks.
TEST(Rows, LootRowsFindTheirNamesAndBaselinesWhereverTheTablesHaveGaps) {
  const auto catalogue = FixtureCatalogue();
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    ItemNameTable names;
    Logic::ValuationSnapshots::BaselineMap baselines;
    std::vector<Logic::LootValues::ValuedLootLine> lines;
    for (uint32_t id = 1; id <= 300; ++id) {
      // Each table and the lines take their items in runs, so gaps of every length occur.
      const uint32_t run = id / (1 + round % 7);
      // Round 6 shows the effect: runs are 7 ids long, and names are left out for run 0 (ids 1 to
      // 6) and run 42 (ids 294 to 300), so that table begins late and ends early. Baselines skip
      // one run in four, not one in three, so the gaps of the two tables shift against each other.
      if ((run + round) % 3 != 0) names.Names[id] = {"Item " + std::to_string(id), std::nullopt};
      if ((run * 5 + round) % 4 != 1) baselines[id] = MarketBaseline(id, id * 3);
      if (random() % 3 == 0) lines.push_back({.ItemId = id, .Quantity = 1 + random() % 9});
    }
    Tracking::Rows::IconKeyCache keys;
    const auto together = Tracking::Rows::BuildLootRows(lines, catalogue, names, baselines, keys);
    ASSERT_EQ(together.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // A call with a single line has no earlier lines to carry a table position from, so it is
      // the reference for the same line in the full call. Both share the round's icon key cache,
      // which must not change a row.
      const std::span<const Logic::LootValues::ValuedLootLine> alone(&lines[i], 1);
      ASSERT_EQ(together[i], Tracking::Rows::BuildLootRows(alone, catalogue, names, baselines, keys).at(0))
          << "round " << round << ", item " << lines[i].ItemId;
      // Equality alone would also hold if both calls missed the same entry, so the tables
      // themselves are asked as well.
      EXPECT_EQ(together[i].Name.has_value(), names.Names.contains(lines[i].ItemId));
      EXPECT_EQ(together[i].MarketPrice.has_value(), baselines.contains(lines[i].ItemId));
    }
  }
}

}  // namespace
