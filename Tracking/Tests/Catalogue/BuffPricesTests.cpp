// BuffPricesTests: the pricing rules, dates, the priced view and selections.

#include "Tracking/Source/Catalogue/BuffPrices.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::BuffPrices {
namespace {

using Catalogue::ReferenceCatalogue;
using PageRecords::BuffSummary;
using PriceFixtures::ParseJson;

TEST(BuffPricesTest, SeededBuiltInWorldPricesMarketBuffsFromTheirQuotes) {
  Platform::TestFolder::TestFolder cache;
  // The folder must be seeded before the loop, since each region's catalogue is loaded from it.
  ASSERT_TRUE(EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache.Path()));
  for (const std::string_view region : {"NA", "ASIA", "RU"}) {
    const ReferenceCatalogue catalogue = Catalogue::LoadReferenceCatalogue(cache.Path(), region);
    std::size_t market_buffs = 0;
    for (const BuffSummary& buff : catalogue.Buffs) {
      const Json::Value& entry = catalogue.BuffEntries.at(buff.Id);
      // Buffs without a market item are priced by other rules and are left out of the count.
      if (!entry.Find("marketItemId")) continue;
      ++market_buffs;
      const auto item = static_cast<std::uint32_t>(*entry.Find("marketItemId")->AsUnsigned());
      // at() throws when an item has no quote, so this also proves that each market buff has one
      // in the region.
      const auto& quote = catalogue.BuffQuotes.at(item);
      const BuffPrice price = ResolveBuffPrice(catalogue, buff, region);
      EXPECT_TRUE(price.Known) << buff.Id;
      EXPECT_EQ(price.Price, quote.Price) << buff.Id;
      EXPECT_EQ(price.Source, quote.Source) << buff.Id;
      EXPECT_TRUE(price.Source == *PriceServices::BuildConsumablesUrl(region) ||
                  price.Source == *PriceServices::BuildMarketItemUrl(region));
    }
    // The count keeps the loop from passing on an empty catalogue. It is tied to the built-in data
    // and must change along with it.
    EXPECT_EQ(market_buffs, 224u);
    const CatalogueView view = DescribeBuffPrice(catalogue, region);
    for (const BuffSummary& buff : view.Buffs) EXPECT_EQ(buff.CostRegion, region);
    EXPECT_EQ(ReadBuffPriceRule(catalogue).size(), 224u);
  }
}

// Holds a catalogue that each test fills by hand. GoogleTest builds a new fixture object per test,
// so buffs, quotes and rows never carry over from one test to the next.
class BuffRulesTest : public ::testing::Test {
 protected:
  // Adds the buff to the list and its JSON entry under the same id, as pricing needs both. The
  // name becomes "Buff " plus the id, which matters because a quote counts only under the buff's
  // own name. Buffs get a duration of 60000 unless a test passes none.
  void Add(std::string_view id, std::string_view entry_json, std::optional<std::string> group = std::nullopt,
           std::optional<std::string> duration = "60000") {
    BuffSummary buff{.Id = std::string(id), .Name = "Buff " + std::string(id), .Group = std::move(group),
                     .DurationMilliseconds = std::move(duration)};
    catalogue_.Buffs.push_back(buff);
    catalogue_.BuffEntries[std::string(id)] = ParseJson(entry_json);
  }
  // Returns a reference into the catalogue's vector, so it must not be held across a later Add,
  // which may move the elements. An unknown id gives a blank buff; that one is static so the
  // reference stays valid.
  const BuffSummary& Buff(std::string_view id) {
    for (const auto& buff : catalogue_.Buffs) {
      if (buff.Id == id) return buff;
    }
    static BuffSummary none;
    return none;
  }
  ReferenceCatalogue catalogue_;
};

TEST_F(BuffRulesTest, RulesInOrder) {
  // Carries a market item id that has a quote as well, to show that the fixed cost is taken first.
  Add("fixed", R"({"fixedCost":500,"source":"Vendor","retrievedAt":"1970-01-01T00:00:02Z","marketItemId":5})");
  Add("quoted", R"({"marketItemId":5,"fallbackCost":{"price":9,"region":"NA","source":"F"}})");
  Add("rowed", R"({"marketItemId":6,"fallbackCost":{"price":9,"region":"NA","source":"F"}})");
  Add("fallback", R"({"fallbackCost":{"price":9,"region":"EU","source":"F","updatedAt":"bad","retrievedAt":"1970-01-01T00:00:01Z"}})");
  Add("fallback-no-price", R"({"fallbackCost":{"region":"NA","source":"F"}})");
  // The name must be "Buff quoted", as Add builds it, or the quote would be ignored.
  catalogue_.BuffQuotes[5] = PriceRecords::BuffQuote{5, "Buff quoted", 77, "NA", "quote-source", "1970-01-01T00:00:03Z"};
  catalogue_.MarketRows[6] = ParseJson(R"({"price":"not a number"})");
  catalogue_.MarketMetadata = ParseJson(R"({"updatedAt":"1970-01-01T00:00:04Z"})");

  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("fixed"), "KR"), (BuffPrice{true, 500, "Vendor"}));
  // Dates are milliseconds since 1970, so two seconds past the epoch reads as 2000. A fixed cost
  // is not bound to a region: KR appears nowhere in the entry.
  EXPECT_EQ(ReadBuffPriceDate(catalogue_, Buff("fixed"), "KR"), 2'000u);
  // The quote's 77 wins over the fallback's 9, and the date below comes from the quote too.
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("quoted"), "NA"), (BuffPrice{true, 77, "quote-source"}));
  EXPECT_EQ(ReadBuffPriceDate(catalogue_, Buff("quoted"), "NA"), 3'000u);
  // A quote of another region falls through to the fallback cost.
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("quoted"), "EU"), (BuffPrice{false, 0, "Price unavailable in selected region"}));
  // The row's price is no number: the fallback prices it, the row dates it.
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("rowed"), "NA"), (BuffPrice{true, 9, "F"}));
  // The row has no date of its own, so the market metadata's four seconds apply.
  EXPECT_EQ(ReadBuffPriceDate(catalogue_, Buff("rowed"), "NA"), 4'000u);
  // With a numeric price the same row now comes before the fallback: 12 instead of 9.
  catalogue_.MarketRows[6] = ParseJson(R"({"price":12})");
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("rowed"), "NA"), (BuffPrice{true, 12, "Read-only NA cached market price"}));
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("fallback"), "EU"), (BuffPrice{true, 9, "F"}));
  EXPECT_EQ(ReadBuffPriceDate(catalogue_, Buff("fallback"), "EU"), std::nullopt);  // "updatedAt" wins even unread.
  // The fallback names EU, so it does not price the buff in NA.
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("fallback"), "NA").Source, "Price unavailable in selected region");
  // The region matches but there is no price, so the result is unknown while still naming the
  // fallback's source.
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("fallback-no-price"), "NA"), (BuffPrice{false, 0, "F"}));
}

TEST_F(BuffRulesTest, QuoteUnderAnotherNameIsIgnored) {
  Add("quoted", R"({"marketItemId":5})");
  // Item and region both match; only the name differs from "Buff quoted". The price then comes
  // from the market row instead, not from the 77 here.
  catalogue_.BuffQuotes[5] = PriceRecords::BuffQuote{5, "Other name", 77, "NA", "quote-source", "1970-01-01T00:00:03Z"};
  catalogue_.MarketRows[5] = ParseJson(R"({"price":12})");
  EXPECT_EQ(ResolveBuffPrice(catalogue_, Buff("quoted"), "NA").Source, "Read-only NA cached market price");
}

TEST_F(BuffRulesTest, ViewWritesDatesInUtcWithMilliseconds) {
  Add("fixed", R"({"fixedCost":5,"updatedAt":"2026-10-31T06:00:00.250+02:00"})");
  Add("whole", R"({"fixedCost":5,"updatedAt":"2026-10-31T06:00:00Z"})");
  const CatalogueView view = DescribeBuffPrice(catalogue_, "NA");
  // 06:00 at an offset of +02:00 is 04:00 in UTC. The fraction is written only when there is one,
  // as the whole second below shows.
  EXPECT_EQ(view.Buffs[0].RetrievedAt, "2026-10-31T04:00:00.250+00:00");
  EXPECT_EQ(view.Buffs[1].RetrievedAt, "2026-10-31T06:00:00+00:00");
  EXPECT_EQ(view.Buffs[0].CostPerUse, "5");
}

TEST_F(BuffRulesTest, SelectionRules) {
  // Makes b0 to b64, one more than may be selected. All 65 are known, priced and without a group,
  // so only the count can refuse the longer selection.
  for (int i = 0; i < 65; ++i) Add("b" + std::to_string(i), R"({"fixedCost":5})");
  std::vector<std::string> ids;
  for (int i = 0; i < 64; ++i) ids.push_back("b" + std::to_string(i));
  EXPECT_TRUE(ValidateSelectedBuffs(catalogue_, ids, "NA"));
  ids.push_back("b64");
  EXPECT_EQ(PriceFixtures::Message(ValidateSelectedBuffs(catalogue_, ids, "NA")), "Too many selected buffs.");
  // A repeated id is an error and is not merged silently.
  EXPECT_EQ(PriceFixtures::Message(ValidateSelectedBuffs(catalogue_, {"b1", "b1"}, "NA")), "Duplicate selected buff.");
  EXPECT_EQ(PriceFixtures::Message(ValidateSelectedBuffs(catalogue_, {"nope"}, "NA")), "Unknown selected buff.");
}

TEST_F(BuffRulesTest, GroupsKeepTheLaterSelection) {
  Add("low", R"({"fixedCost":5})", "g");
  Add("high", R"({"fixedCost":9})", "g");
  Add("free", R"({"fixedCost":0})");
  // "low" and "high" share group g, so the later one replaces the earlier. The free buff has no
  // group and stays, leaving "free" and then "high": the replaced buff's place is not reused.
  const auto chosen = ValidateSelectedBuffs(catalogue_, {"low", "free", "high"}, "NA");
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->size(), 2u);
  EXPECT_EQ((*chosen)[0].BuffId, "free");
  EXPECT_EQ((*chosen)[1].BuffId, "high");
  EXPECT_EQ((*chosen)[1].CostPerUse, 9u);
  // The duration comes in as the text "60000" and goes out as a number.
  EXPECT_EQ((*chosen)[1].DurationMilliseconds, 60'000u);
  EXPECT_EQ((*chosen)[1].Evidence.Region, "NA");
}

TEST_F(BuffRulesTest, BuffWithoutDurationNeedsAKnownFreePrice) {
  Add("free", R"({"fixedCost":0})", std::nullopt, std::nullopt);
  Add("paid", R"({"fixedCost":3})", std::nullopt, std::nullopt);
  // An empty entry has no price at all. That must not pass as free, so it is refused just like the
  // paid buff.
  Add("unknown", R"({})", std::nullopt, std::nullopt);
  EXPECT_TRUE(ValidateSelectedBuffs(catalogue_, {"free"}, "NA"));
  EXPECT_EQ(PriceFixtures::Message(ValidateSelectedBuffs(catalogue_, {"paid"}, "NA")), "Invalid selected buff evidence.");
  EXPECT_EQ(PriceFixtures::Message(ValidateSelectedBuffs(catalogue_, {"unknown"}, "NA")), "Invalid selected buff evidence.");
}

TEST_F(BuffRulesTest, PriceRuleListsMarketItemsOnceInIdOrder) {
  // Buffs b and a share item 9, and b is added first. The result still takes the name from a, so
  // the buff id decides and not the order of adding.
  Add("b", R"({"marketItemId":9,"name":"Second"})");
  Add("a", R"({"marketItemId":9,"name":"First"})");
  Add("c", R"({"marketItemId":3,"name":"Third"})");
  // A fixed cost takes the buff out of the rule although it has a market item; an item id of 0,
  // below, does not count either.
  Add("d", R"({"marketItemId":4,"fixedCost":1})");
  Add("e", R"({"marketItemId":0})");
  const auto rule = ReadBuffPriceRule(catalogue_);
  EXPECT_EQ(rule, (std::vector<std::pair<std::uint32_t, std::string>>{{3, "Third"}, {9, "First"}}));
}

TEST(BuffPricesTest, KeepsKnownBuffIdsInTheirOrder) {
  const std::vector<BuffSummary> buffs = {{.Id = "x"}, {.Id = "y"}};
  // "z" is unknown and drops out. The order follows the selection, not the buff list, and the
  // repeated "y" stays, so duplicates are left for the selection check to refuse.
  EXPECT_EQ(KeepKnownBuffIds({"y", "z", "x", "y"}, buffs), (std::vector<std::string>{"y", "x", "y"}));
}

}  // namespace
}  // namespace Tracking::BuffPrices
