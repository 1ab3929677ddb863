// GrindTrackerTests: the regional response parser on small fixtures.

#include "Tracking/Source/Catalogue/GrindTracker.hpp"

#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::GrindTracker {
namespace {

// Builds loot responses as JSON text, sends them through ParseGrindTrackerLoot and checks either
// the candidate it returns or the exact error message. Body wraps a test's own drops and spots in
// an otherwise valid response, Drop writes the one entry most tests vary, and Parse supplies the
// region, its address and this fixed time. A bad drop fails the whole response, while an unusable
// spot is merely left out.
constexpr std::string_view kNow = "2026-10-31T06:00:00Z";

// 99 plain drops (ids 1000 up) plus the given ones, and the given spots.
std::string Body(std::string_view extra_drops, std::string_view spots = "") {
  std::string body = R"({"drops":{)";
  // The keys run from 1000_0 to 1098_0, so they can't collide with the 12_0 that Drop writes. Each
  // entry ends in a comma, so extra_drops must hold at least one entry or the JSON is broken.
  for (int i = 0; i < 99; ++i) {
    const std::string id = std::to_string(1'000 + i);
    body += "\"" + id + R"(_0":{"price":5,"main_key":)" + id + R"(,"sub_key":0,"name":"Drop","tax":1},)";
  }
  body += std::string(extra_drops) + "}";
  // Without spots the member is left out altogether, which lets ReadsUsableSpots check a response
  // that has none.
  if (!spots.empty()) body += R"(,"spots":)" + std::string(spots);
  return body + "}";
}

Logic::Expected<PriceRecords::MarketCandidate> Parse(std::string_view body) {
  return ParseGrindTrackerLoot(body, "NA", *PriceServices::BuildGrindTrackerUrl("NA"), kNow);
}

std::string Drop(std::string_view fields) {
  // The identity fields agree with the key 12_0, so a failing case fails for the fields its caller
  // passes. Those come without a leading or trailing comma.
  return R"("12_0":{"main_key":12,"sub_key":0,)" + std::string(fields) + "}";
}

TEST(GrindTrackerTest, KeepsTheDropsFields) {
  const auto candidate = Parse(Body(Drop(R"("price":-50,"name":"Twelve","tax":2,"grade":null,"trash":1,"rare":10)")));
  ASSERT_TRUE(candidate) << candidate.error().Message;
  const auto& item = candidate->Items.at("12_0");
  // A negative price is not an error: Price stops at 0 while SourcePrice keeps the -50 that was
  // sent.
  EXPECT_EQ(item.Price, 0u);
  EXPECT_EQ(item.SourcePrice, -50);
  EXPECT_EQ(item.IconPath, "");
  EXPECT_EQ(item.Grade, std::nullopt);
  EXPECT_TRUE(item.Trash);
  // A rare flag of 10 is accepted but reads as false, whereas FailsWithTheMessages has a 2
  // refused.
  EXPECT_FALSE(item.Rare);
  EXPECT_EQ(candidate->ItemCount, 100u);
  EXPECT_EQ(candidate->UpdatedAt, kNow);
  // The price is the largest unsigned 64-bit value. SourcePrice has to hold this as well as -50,
  // which no 64-bit type can, hence the 128-bit comparison.
  const auto big = Parse(Body(Drop(R"("price":18446744073709551615,"name":"Big","tax":1,"img":"other/x.png","grade":5)")));
  EXPECT_EQ(big->Items.at("12_0").Price, UINT64_MAX);
  EXPECT_EQ(big->Items.at("12_0").SourcePrice, __int128(UINT64_MAX));
}

TEST(GrindTrackerTest, FailsWithTheMessages) {
  // Each row breaks one thing, so the message names the check that caught it. The key must be the
  // canonical text of both IDs: 012_0 and 12_00 give the right numbers and are still refused. A
  // null name passes the field check that a missing name fails, and is refused later with the
  // snapshot message.
  const struct {
    std::string Body;
    std::string_view Message;
  } cases[] = {
      {"[", "Invalid or oversized loot response."},
      {R"({"spots":{}})", "Missing loot records."},
      {Body(Drop(R"("price":1.5,"name":"A","tax":1)")), "Invalid integer price."},
      {Body(R"("12_0":"text")"), "Invalid integer price."},
      {Body(Drop(R"("price":5,"tax":1)")), "Invalid item name."},
      {Body(Drop(R"("price":5,"name":"A")")), "Missing or invalid tax rule."},
      {Body(Drop(R"("price":5,"name":"A","tax":1,"grade":6)")), "Invalid item grade."},
      {Body(Drop(R"("price":5,"name":"A","tax":1,"rare":2)")), "Invalid rare flag."},
      {Body(Drop(R"("price":5,"name":"A","tax":1,"trash":null)")), "Invalid trash flag."},
      {Body(Drop(R"("price":5,"name":"A","tax":1,"trash":"yes")")), "Invalid trash flag."},
      {Body(R"("12_3":{"price":5,"main_key":12,"sub_key":4,"name":"A","tax":1})"), "Mismatched item identity."},
      {Body(R"("012_0":{"price":5,"main_key":12,"sub_key":0,"name":"A","tax":1})"), "Mismatched item identity."},
      {Body(R"("12_00":{"price":5,"main_key":12,"sub_key":0,"name":"A","tax":1})"), "Mismatched item identity."},
      {Body(R"("12_3_4":{"price":5})"), "Invalid enhancement key."},
      {Body(R"("x_0":{"price":5})"), "Invalid item ID."},
      {Body(R"("12":{"price":5})"), "Invalid item key."},
      {Body(Drop(R"("price":5,"name":null,"tax":1)")), "Invalid or incomplete regional snapshot."},
      {Body(Drop(R"("price":5,"name":"  ","tax":1)")), "Invalid or incomplete regional snapshot."},
  };
  // The drop under test comes last, behind the 99 plain ones, so a long body is cut to its final
  // 120 bytes in the failure text.
  for (const auto& test : cases) EXPECT_EQ(PriceFixtures::Message(Parse(test.Body)), test.Message) << test.Body.substr(test.Body.size() > 200 ? test.Body.size() - 120 : 0);
}

TEST(GrindTrackerTest, RefusesResponsesOverTheirLimits) {
  std::string drops = R"({"drops":{)";
  // The value 0 is no loot record. Getting the count message instead of an entry error shows that
  // the number of records is judged before their contents.
  for (int i = 1; i <= 100'001; ++i) drops += (i > 1 ? "," : "") + std::string("\"") + std::to_string(i) + "_0\":0";
  EXPECT_EQ(PriceFixtures::Message(Parse(drops + "}}")), "Too many loot records.");
  std::string spots = "{";
  for (int i = 0; i < 1'001; ++i) spots += (i ? "," : "") + std::string("\"s") + std::to_string(i) + "\":{}";
  EXPECT_EQ(PriceFixtures::Message(Parse(Body(Drop(R"("price":5,"name":"A","tax":1)"), spots + "}"))), "Too many source spots.");
  EXPECT_EQ(PriceFixtures::Message(Parse(std::string(kMaxResponseBytes + 1, ' '))), "Invalid or oversized loot response.");
  // The body has no drops either, so this also fixes the order: the region is checked before the
  // loot records.
  EXPECT_EQ(PriceFixtures::Message(ParseGrindTrackerLoot("{}", "sea", "", kNow)), "Invalid market region.");
}

TEST(GrindTrackerTest, ReadsUsableSpots) {
  // Spots b to e each have one value that rules them out: the mode, the type, a negative ID or the
  // icon folder. Only a and f remain, and the response still succeeds.
  const std::string spots = R"({
    "a":{"mode":1,"spot_type":9,"id":77,"name":"  Misty   Herb\u3000Garden ","img":"new_icon/h.png",
         "drops":[{"key":"12_0"},{"key":7},{"nokey":1},{"key":"12_0"}]},
    "b":{"mode":2,"spot_type":9,"id":78,"name":"Mode","img":"new_icon/h.png"},
    "c":{"mode":1,"spot_type":12,"id":79,"name":"Type","img":"new_icon/h.png"},
    "d":{"mode":1,"spot_type":5,"id":-1,"name":"Negative","img":"new_icon/h.png"},
    "e":{"mode":1,"spot_type":5,"id":80,"name":"Icon","img":"elsewhere/h.png"},
    "f":{"mode":1,"spot_type":5,"id":81,"name":"Keyless","img":"new_icon/h.png","drops":[{}]}})";
  const auto candidate = Parse(Body(Drop(R"("price":5,"name":"A","tax":1)"), spots));
  ASSERT_TRUE(candidate) << candidate.error().Message;
  ASSERT_EQ(candidate->GatheringSpots.size(), 2u);
  // Runs of white space, the wide space U+3000 included, shrink to one space and the ends are
  // trimmed. In the drops, 12_0 becomes 12:0, the numeric and the absent key are skipped, and the
  // repeated key stays twice.
  EXPECT_EQ(candidate->GatheringSpots[0], PriceFixtures::ParseJson(
      R"({"id":"velmora-life-77","name":"Misty Herb Garden","category":"Herb","iconPath":"new_icon/h.png","itemKeys":["12:0","12:0"]})"));
  EXPECT_EQ(*candidate->GatheringSpots[1].Find("itemKeys"), PriceFixtures::ParseJson("[]"));
  EXPECT_EQ(*candidate->GatheringSpots[1].Find("category"), Json::Value("Meat"));
  EXPECT_TRUE(Parse(Body(Drop(R"("price":5,"name":"A","tax":1)")))->GatheringSpots.empty());
}

TEST(GrindTrackerTest, ReadsKeyedEntries) {
  // Text without an underscore or with letters for numbers is skipped without an error, and order
  // and duplicates are kept.
  const Json::Array keyed = *PriceFixtures::ParseJson(R"([{"key":"7923_0"},{"key":7},{"key":"7923"},{"key":"a_b"},{"key":"1_2"},{"key":"1_2"}])").AsArray();
  EXPECT_EQ(ReadKeyedEntries(keyed), (std::vector<std::string>{"7923:0", "1:2", "1:2"}));
}

}  // namespace
}  // namespace Tracking::GrindTracker
