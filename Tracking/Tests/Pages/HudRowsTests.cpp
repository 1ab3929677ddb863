// HudRows: the lead row and the seven best others.

#include "Tracking/Source/Pages/HudRows.hpp"

#include "Tracking/Source/Json/DecimalReading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Tracking::HudRows::ChooseHudLootRows;
using Tracking::PageRecords::LootRow;
using Tracking::PageRecords::LootRowNumbers;

LootRow Row(uint32_t id, std::string quantity, std::optional<std::string> gross, bool trash = false) {
  LootRow row;
  row.ItemId = id;
  row.Quantity = std::move(quantity);
  row.Gross = std::move(gross);
  row.Trash = trash;
  return row;
}

std::vector<uint32_t> Ids(const std::vector<LootRow>& rows) {
  std::vector<uint32_t> ids;
  for (const LootRow& row : rows) ids.push_back(row.ItemId);
  return ids;
}

struct Case {
  // Name becomes the test's suffix through the lambda at the end of the suite, so it must be
  // unique and hold only letters, digits or underscores.
  const char* Name;
  std::string Activity;
  std::vector<LootRow> Rows;
  std::vector<uint32_t> Expected;
};

class HudRowsTable : public testing::TestWithParam<Case> {};

// The numbers the rows were written from: the rows' texts as numbers.
std::vector<LootRowNumbers> NumbersOf(const std::vector<LootRow>& rows) {
  std::vector<LootRowNumbers> numbers;
  for (const LootRow& row : rows) {
    LootRowNumbers line;
    line.ItemId = row.ItemId;
    // A text that is not a number counts as zero, which is what UnreadableQuantityCountsAsZero
    // expects of the ranking by texts too.
    line.Quantity = Tracking::DecimalReading::ReadUnsigned64(row.Quantity).value_or(0);
    if (row.Gross) line.Gross = Tracking::DecimalReading::ReadUnsigned128(*row.Gross);
    numbers.push_back(line);
  }
  return numbers;
}

TEST_P(HudRowsTable, ChoosesTheRows) {
  const Case& c = GetParam();
  EXPECT_EQ(Ids(ChooseHudLootRows(c.Rows, c.Activity)), c.Expected);
  // Ranked by the numbers beside the rows, the choice is the same.
  EXPECT_EQ(Ids(ChooseHudLootRows(c.Rows, NumbersOf(c.Rows), c.Activity)), c.Expected);
}

// A grinding list leads with the trash row of the largest Quantity, a gathering list with the
// largest Gross; up to seven others follow by falling Gross, those without one last. Ties go to
// the smaller ItemId: trash rows 9 and 4 both have 5, so 4 leads, then 6 with 100 and 9 with 1.
// Without trash there is no lead, so eight rows give seven and row 3, with no Gross, drops out.
// The activity is matched by case, so Gathering is ranked as grinding.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudRowsTable,
    testing::Values(
        Case{"Empty", "grinding", {}, {}},
        Case{"GrindingWithoutTrashHasNoLead",
             "grinding",
             {Row(1, "1", "10"), Row(2, "1", "30"), Row(3, "1", std::nullopt), Row(4, "1", "20"),
              Row(5, "1", "5"), Row(6, "1", "6"), Row(7, "1", "7"), Row(8, "1", "8")},
             {2, 4, 1, 8, 7, 6, 5}},
        Case{"GrindingTrashTieGoesToSmallerId",
             "grinding",
             {Row(9, "5", "1", true), Row(4, "5", "2", true), Row(6, "1", "100")},
             {4, 6, 9}},
        Case{"GrindingLeadIsMostPickedTrashWhateverItsValue",
             "grinding",
             {Row(1, "99", "1", true), Row(2, "3", "500", true), Row(3, "1", "900")},
             {1, 3, 2}},
        Case{"GatheringWithoutGrossGoesByItemId",
             "gathering",
             {Row(30, "1", std::nullopt), Row(10, "1", std::nullopt), Row(20, "1", std::nullopt)},
             {10, 20, 30}},
        Case{"GatheringLeadIsLargestGross",
             "gathering",
             {Row(1, "1", "5"), Row(2, "1", "340282366920938463463374607431768211455"),
              Row(3, "1", std::nullopt, true)},
             {2, 1, 3}},
        Case{"CapitalGatheringIsGrinding",
             "Gathering",
             {Row(1, "1", "5"), Row(2, "1", "50"), Row(3, "2", "1", true)},
             {3, 2, 1}},
        Case{"UnreadableQuantityCountsAsZero",
             "grinding",
             {Row(1, "x", "5", true), Row(2, "0", "1", true)},
             {1, 2}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST(HudRows, TwentyRowsGiveTheLeadAndSevenOthers) {
  std::vector<LootRow> rows;
  // Gross rises with the id and only row 3 is trash, so row 3 leads with 30 and the seven largest
  // others run from 20 down to 14.
  for (uint32_t id = 1; id <= 20; ++id) rows.push_back(Row(id, "1", std::to_string(id * 10), id == 3));
  EXPECT_EQ(Ids(ChooseHudLootRows(rows, "grinding")),
            (std::vector<uint32_t>{3, 20, 19, 18, 17, 16, 15, 14}));
}

TEST(HudRows, RowsAreCopiedWhole) {
  LootRow row = Row(7, "2", "40", true);
  row.Name = "Stone";
  row.Net = "26";
  row.Tier = 0;
  EXPECT_EQ(ChooseHudLootRows({row}, "grinding"), std::vector<LootRow>{row});
}

// Numbers that do not pair with the rows are not trusted: the rows' texts decide.
TEST(HudRows, NumbersThatDoNotPairWithTheRowsAreNotUsed) {
  const std::vector<LootRow> rows = {Row(1, "1", "10"), Row(2, "1", "30"), Row(3, "9", "20", true)};
  // Gross here ranks row 1 above row 2, 99 against 1, while the texts rank row 2 first, 30 against
  // 10. The result therefore tells which source was used.
  std::vector<LootRowNumbers> misleading = NumbersOf({Row(1, "1", "99"), Row(2, "1", "1"), Row(3, "9", "50", true)});
  const std::vector<uint32_t> by_texts = {3, 2, 1};
  struct Mismatch {
    const char* What;
    std::vector<LootRowNumbers> Numbers;
  };
  std::vector<LootRowNumbers> other_item = misleading;
  // The count still matches, but the second ItemId differs, so a check of the size alone would not
  // notice it.
  other_item[1].ItemId = 4;
  const Mismatch cases[] = {
      {"one row short", {misleading.begin(), misleading.end() - 1}},
      {"another item", other_item},
  };
  for (const Mismatch& c : cases) EXPECT_EQ(Ids(ChooseHudLootRows(rows, c.Numbers, "grinding")), by_texts) << c.What;
  // With matching count and ids the numbers win over the texts, which shows that the two
  // mismatches above really caused the fallback.
  EXPECT_EQ(Ids(ChooseHudLootRows(rows, misleading, "grinding")), (std::vector<uint32_t>{3, 1, 2}));
}

}  // namespace
