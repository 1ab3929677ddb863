// PriceRecordsTests: the decoding rules of the price snapshot records.

#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::PriceRecords {
namespace {

using PriceFixtures::ParseJson;

TEST(PriceRecordsTest, MarketItemTakesItsDefaults) {
  // Only the required fields are given; the others must take their defaults. A missing grade stays
  // empty and does not become 0, and the tax rule may be negative at this stage.
  const auto item = DecodeMarketItem(ParseJson(R"({"itemId":7,"subKey":0,"name":"A","price":5,"taxRule":-1})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->SourcePrice, 0);
  EXPECT_EQ(item->IconPath, "");
  EXPECT_FALSE(item->Trash);
  EXPECT_FALSE(item->Rare);
  EXPECT_EQ(item->Grade, std::nullopt);
  EXPECT_EQ(item->TaxRule, -1);
}

TEST(PriceRecordsTest, MarketItemFieldTypes) {
  // The price is left out and the text ends with a comma, so each case can add its own price and
  // one more field.
  const std::string base = R"("itemId":7,"subKey":0,"name":"A","taxRule":1,)";
  // Decoding checks types and ranges, not the rules of a snapshot: grade 6 passes here though
  // ValidateRegionalSnapshot refuses it, while 256 does not fit the field. The source price takes
  // the lowest signed and the highest unsigned 64-bit number, a span that no single 64-bit type
  // covers. A price of 1.0 fails although it is whole, and unknown fields are ignored.
  const struct {
    std::string Extra;
    bool Accepted;
  } cases[] = {
      {R"("price":5,"grade":null)", true},
      {R"("price":5,"grade":6)", true},
      {R"("price":5,"grade":256)", false},
      {R"("price":5,"grade":-1)", false},
      {R"("price":1.0)", false},
      {R"("price":-1)", false},
      {R"("price":5,"sourcePrice":-9223372036854775808)", true},
      {R"("price":5,"sourcePrice":18446744073709551615)", true},
      {R"("price":5,"unknown":{"any":[1,2]})", true},
      {R"("price":5,"trash":1)", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(static_cast<bool>(DecodeMarketItem(ParseJson("{" + base + test.Extra + "}"))), test.Accepted) << test.Extra;
  }
  const auto quoted_id = DecodeMarketItem(ParseJson(R"({"itemId":"7","subKey":0,"name":"A","price":5,"taxRule":1})"));
  ASSERT_FALSE(quoted_id);
  // A quoted number has the wrong type, while 256 below has the right type but is out of range;
  // the messages keep the two apart.
  EXPECT_NE(quoted_id.error().Message.find("invalid type"), std::string::npos);
  const auto too_large = DecodeMarketItem(ParseJson(R"({"itemId":7,"subKey":0,"name":"A","price":5,"taxRule":1,"grade":256})"));
  EXPECT_NE(too_large.error().Message.find("invalid value"), std::string::npos);
}

TEST(PriceRecordsTest, PositionalFormsAcceptTheirElementCounts) {
  // Records may also come as arrays with the values in field order. Only a last optional field may
  // be left out: an item takes 9 or 10 values, without or with its grade, and a market candidate 6
  // or 7, without or with its gathering spots. A quote needs exactly 6 and a buff candidate
  // exactly 3. Defaults from the object form, such as the source price, must be written out here.
  const struct {
    std::string Json;
    int Record;  // 0 MarketItem, 1 MarketCandidate, 2 BuffQuote, 3 BuffCandidate
    bool Accepted;
  } cases[] = {
      {R"([7,0,"A",5,0,"",false,false,1])", 0, true},
      {R"([7,0,"A",5,0,"",false,false,1,null])", 0, true},
      {R"([7,0,"A",5,0,"",false,false])", 0, false},
      {R"([7,0,"A",5,0,"",false,false,1,null,1])", 0, false},
      {R"([1,"NA","s","t",0,{}])", 1, true},
      {R"([1,"NA","s","t",0,{},[]])", 1, true},
      {R"([1,"NA","s","t",0])", 1, false},
      {R"([1,"NA","s","t",0,{},[],1])", 1, false},
      {R"([7,"A",5,"NA","s","t"])", 2, true},
      {R"([7,"A",5,"NA","s"])", 2, false},
      {R"([7,"A",5,"NA","s","t",1])", 2, false},
      {R"([1,"NA",{}])", 3, true},
      {R"([1,"NA"])", 3, false},
      {R"([1,"NA",{},1])", 3, false},
  };
  for (const auto& test : cases) {
    const Json::Value value = ParseJson(test.Json);
    // Stays false for a number the switch does not list, so a mistyped row that expects success
    // fails.
    bool accepted = false;
    switch (test.Record) {
      case 0: accepted = static_cast<bool>(DecodeMarketItem(value)); break;
      case 1: accepted = static_cast<bool>(DecodeMarketCandidate(value)); break;
      case 2: accepted = static_cast<bool>(DecodeBuffQuote(value)); break;
      case 3: accepted = static_cast<bool>(DecodeBuffCandidate(value)); break;
    }
    EXPECT_EQ(accepted, test.Accepted) << test.Json;
  }
}

TEST(PriceRecordsTest, CandidateRules) {
  // No items and a source of "s" are fine here, because decoding looks only at the shape. Missing
  // gathering spots mean an empty list, but an object in their place is an error.
  const auto without_spots = DecodeMarketCandidate(ParseJson(R"({"version":1,"region":"NA","source":"s","updatedAt":"t","itemCount":0,"items":{}})"));
  ASSERT_TRUE(without_spots);
  EXPECT_TRUE(without_spots->GatheringSpots.empty());
  EXPECT_FALSE(DecodeMarketCandidate(ParseJson(R"({"version":1,"region":"NA","source":"s","updatedAt":"t","itemCount":0,"items":{},"gatheringSpots":{}})")));
  const auto missing = DecodeMarketCandidate(ParseJson(R"({"version":1,"region":"NA"})"));
  // Several fields are missing, and the message names the first of them in field order.
  EXPECT_EQ(missing.error().Message, "missing field `source`");
  EXPECT_FALSE(DecodeMarketCandidate(ParseJson("null")));
}

TEST(PriceRecordsTest, BuffCandidateKeysAreDecimalIds) {
  const std::string quote = R"({"itemId":12,"name":"A","price":5,"region":"NA","source":"s","retrievedAt":"t"})";
  // The quote itself is valid and has id 12, so only the key can cause the failure. Even "+12" and
  // "012", which mean the same number, are refused, and 4294967296 is just past 32 bits.
  for (const std::string_view key : {"12a", "-1", "4294967296", "+12", "012", ""}) {
    EXPECT_FALSE(DecodeBuffCandidate(ParseJson(R"({"version":1,"region":"NA","items":{")" + std::string(key) + "\":" + quote + "}}")))
        << key;
  }
  const auto decoded = DecodeBuffCandidate(ParseJson(R"({"version":1,"region":"NA","items":{"12":)" + quote + "}}"));
  ASSERT_TRUE(decoded);
  // The map is keyed by the number and not by the text "12".
  EXPECT_EQ(decoded->Items.at(12).Name, "A");
}

TEST(PriceRecordsTest, TypeErrorComesBeforeMissingFields) {
  // The region and items are missing too, but the wrong type of the version must be what gets
  // reported.
  const auto result = DecodeBuffCandidate(ParseJson(R"({"version":1.5})"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().Message.find("invalid type: floating point"), std::string::npos) << result.error().Message;
}

TEST(PriceRecordsTest, WritesTheCacheFormAndReadsItBack) {
  MarketCandidate candidate = PriceFixtures::MakeSnapshot("EU", 2);
  // The first item gets a negative source price and no grade, two values that a careless writer or
  // reader could lose on the way.
  candidate.Items.begin()->second.SourcePrice = -50;
  candidate.Items.begin()->second.Grade.reset();
  candidate.GatheringSpots.push_back(PriceFixtures::MakeGatheringSpot("velmora-life-1"));
  std::string text;
  Json::Writer writer(text);
  ASSERT_TRUE(WriteMarketCandidate(candidate, writer));
  EXPECT_TRUE(text.starts_with(R"({"version":1,"region":"EU","source":")")) << text;
  // Every field is written, even those at their default, and an empty grade appears as null. The
  // fixed text also pins the field order of the cache file.
  EXPECT_NE(text.find(R"({"itemId":1,"subKey":0,"name":"Item 1","price":1000,"sourcePrice":-50,"iconPath":"new_icon/03_etc/1.png","trash":false,"rare":false,"taxRule":1,"grade":null})"),
            std::string::npos) << text;
  EXPECT_NE(text.find(R"("gatheringSpots":[{"category":"Herb","iconPath")"), std::string::npos);
  const auto back = DecodeMarketCandidate(PriceFixtures::ParseJson(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, candidate);
  // The second way round goes through a JSON value instead of text and must give the same
  // candidate.
  EXPECT_EQ(*DecodeMarketCandidate(SerializeMarketCandidate(candidate)), candidate);

  BuffCandidate buffs{1, "EU", {{9, PriceFixtures::MakeQuote(9, "EU")}}};
  std::string buff_text;
  Json::Writer buff_writer(buff_text);
  ASSERT_TRUE(WriteBuffCandidate(buffs, buff_writer));
  EXPECT_TRUE(buff_text.starts_with(R"({"version":1,"region":"EU","items":{"9":{"itemId":9,"name":"Tonic 9","price":500,"region":"EU","source":)"));
  EXPECT_EQ(*DecodeBuffCandidate(PriceFixtures::ParseJson(buff_text)), buffs);
}

// Items written in runs at once give the bytes of one writer writing them in
// turn, for any number of runs and items, and a cap stops both.
TEST(PriceRecordsTest, ItemsWrittenInRunsGiveTheSameText) {
  // Returns the text and reports success through written. Success must agree with the writer's
  // overflow flag, so a caller can rely on either.
  const auto text_of = [](const MarketCandidate& candidate, std::size_t parts, std::size_t cap, bool& written) {
    std::string text;
    Json::Writer writer(text, cap);
    written = WriteMarketCandidate(candidate, writer, parts);
    EXPECT_EQ(written, !writer.Overflowed());
    return text;
  };
  // The sizes include no items at all, fewer items than runs, and numbers that do not divide
  // evenly, such as 1,029 in 4 runs, where one item is left over.
  for (const std::size_t items : {0u, 1u, 2u, 3u, 5u, 255u, 256u, 1'024u, 1'029u}) {
    MarketCandidate candidate = PriceFixtures::MakeSnapshot("EU", items);
    // Quotes and a backslash make the written name longer than the stored one, so the runs must
    // join correctly when text is escaped. An empty map has no first item to change.
    if (items > 0) candidate.Items.begin()->second.Name = "Quote \"and\" \\ slash";
    // The spot comes after the items in the text, which tests that writing carries on properly
    // behind the last run.
    candidate.GatheringSpots.push_back(PriceFixtures::MakeGatheringSpot("velmora-life-1"));
    bool written = false;
    const std::string one_by_one = text_of(candidate, 1, SIZE_MAX, written);
    ASSERT_TRUE(written);
    std::string chosen;
    Json::Writer writer(chosen);
    // Without a number of runs the function picks its own, and that choice must not show in the
    // bytes.
    ASSERT_TRUE(WriteMarketCandidate(candidate, writer));
    EXPECT_EQ(chosen, one_by_one) << items;
    for (const std::size_t parts : {2u, 3u, 4u, 7u}) {
      EXPECT_EQ(text_of(candidate, parts, SIZE_MAX, written), one_by_one) << items << " in " << parts;
      EXPECT_TRUE(written);
      // The cap counts as reached only beyond its value: a text of exactly that size fits, while
      // one byte less or half the size must fail.
      for (const std::size_t cap : {one_by_one.size(), one_by_one.size() - 1, one_by_one.size() / 2}) {
        bool in_turn = false;
        // Under a cap only success is compared. The text left after an overflow is dropped, so
        // nothing here promises that it is the same for both ways of writing.
        text_of(candidate, 1, cap, in_turn);
        (void)text_of(candidate, parts, cap, written);
        EXPECT_EQ(written, in_turn) << items << " in " << parts << " within " << cap;
        EXPECT_EQ(written, cap == one_by_one.size()) << items << " in " << parts << " within " << cap;
      }
    }
  }
}

}  // namespace
}  // namespace Tracking::PriceRecords
