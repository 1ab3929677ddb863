// ListHelpersTests: the list rules of the tracking library.

#include "Tracking/Source/Catalogue/ListHelpers.hpp"

#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::ListHelpers {
namespace {

using PriceFixtures::ParseJson;

// ThinRatePoints keeps every other point, and count carries the running position from one call to
// the next, so a series that arrives in pieces is thinned as one. A point stays when its running
// number is even.
TEST(ListHelpersTest, ThinsRatePoints) {
  std::vector<PageRecords::SessionRatePoint> points(240);
  for (std::size_t i = 0; i < points.size(); ++i) points[i].ElapsedMilliseconds = std::to_string(i);
  std::uint64_t count = 0;
  ThinRatePoints(points, count);
  EXPECT_EQ(points.size(), 120u);
  // From a count of 0 the points 0, 2, 4 and so on stay, so index 1 now holds the old point 2.
  EXPECT_EQ(points[1].ElapsedMilliseconds, "2");
  EXPECT_EQ(count, 240u);
  std::vector<PageRecords::SessionRatePoint> five(5);
  for (std::size_t i = 0; i < five.size(); ++i) five[i].ElapsedMilliseconds = std::to_string(i);
  // Starting at 1, the five points have the running numbers 1 to 5. The even ones, 2 and 4, sit at
  // indices 1 and 3.
  std::uint64_t one = 1;
  ThinRatePoints(five, one);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].ElapsedMilliseconds, "1");
  EXPECT_EQ(five[1].ElapsedMilliseconds, "3");
}

TEST(ListHelpersTest, TextsAndKeyedEntries) {
  // The array is copied within this statement because the parsed value is a temporary that ends
  // with it.
  const Json::Array values = *ParseJson(R"([1,"a",null,"b"])").AsArray();
  EXPECT_EQ(CollectTextValues(values), (std::vector<std::string>{"a", "b"}));
  // A key counts only as text with a number on both sides of the underscore, so 7, "7923" and
  // "a_b" are skipped. The underscore becomes a colon and duplicates stay.
  const Json::Array keyed = *ParseJson(R"([{"key":"7923_0"},{"key":7},{"key":"7923"},{"key":"a_b"},{"key":"1_2"},{"key":"1_2"}])").AsArray();
  EXPECT_EQ(ReadKeyedEntries(keyed), (std::vector<std::string>{"7923:0", "1:2", "1:2"}));
}

TEST(ListHelpersTest, FiltersKeepOrder) {
  // Only "a" meets both conditions below: "b" has item 7 but is a gathering spot, and "c" is a
  // grinding spot without item 7.
  std::vector<PageRecords::SpotEntry> spots = {{.Id = "a", .Name = "A", .Activity = "grinding", .ItemKeys = {"7:0"}},
                                             {.Id = "b", .Name = "B", .Activity = "gathering", .ItemKeys = {"7:0"}},
                                             {.Id = "c", .Name = "A", .Activity = "grinding", .ItemKeys = {"8:0"}}};
  EXPECT_EQ(FindSpotsByName(spots, "A").size(), 2u);
  const auto matches = CollectGrindingSpotMatches(spots, {7});
  ASSERT_EQ(matches.size(), 1u);
  // Read before the removal below, which changes the vector the matches were collected from.
  EXPECT_EQ(matches[0].first->Id, "a");
  RemoveGatheringEntries(spots);
  EXPECT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[1].Id, "c");

  const std::vector<PageRecords::BuffSummary> buffs = {{.Id = "x"}, {.Id = "y"}};
  // The order and the repeats come from the id list, not from buffs; only the unknown "z" goes.
  EXPECT_EQ(KeepKnownBuffIds({"y", "z", "x", "y"}, buffs), (std::vector<std::string>{"y", "x", "y"}));
  EXPECT_EQ(KeepValidIconPaths({{3, "other/c.png"}, {1, "bad path"}, {2, "other/b.webp"}}),
            (std::vector<std::string>{"other/b.webp", "other/c.png"}));
  const std::vector<PickupEntry> entries = {{7, "1"}, {8, "2"}};
  // A missing set keeps nothing, just as an empty one does; it does not mean "no filter".
  EXPECT_TRUE(KeepEntriesInSet(entries, std::nullopt).empty());
  EXPECT_TRUE(KeepEntriesInSet(entries, std::set<std::uint32_t>{}).empty());
  EXPECT_EQ(KeepEntriesInSet(entries, std::set<std::uint32_t>{8}), (std::vector<PickupEntry>{{8, "2"}}));
}

TEST(ListHelpersTest, WritesPickupEntries) {
  EXPECT_EQ(WritePickupEntriesJson({}), "[]");
  EXPECT_EQ(WritePickupEntriesJson({{7, "12"}, {8, "1"}}), R"([{"ItemId":7,"Quantity":"12"},{"ItemId":8,"Quantity":"1"}])");
}

TEST(ListHelpersTest, ReadsPickupPriceEvidenceInOrder) {
  Catalogue::ReferenceCatalogue catalogue;
  // Only item 8 has a market row. Item 7 still gets its own evidence, so results line up with the
  // entries by index, 8 before 7.
  catalogue.MarketRows[8] = ParseJson(R"({"price":5,"taxRule":1})");
  const auto evidence = ReadPickupPriceEvidence({{8, "1"}, {7, "1"}}, catalogue, "NA");
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(evidence[0].second.MarketUnitPrice, 5u);
  EXPECT_EQ(evidence[1].first, 7u);
}

}  // namespace
}  // namespace Tracking::ListHelpers
