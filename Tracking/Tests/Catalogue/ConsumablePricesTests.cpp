// ConsumablePricesTests: quotes, responses, merges and the consumable cache.

#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::ConsumablePrices {
namespace {

using PriceFixtures::MakeQuote;
using PriceFixtures::Message;

// The retrieval time is handed to the parser and not read from a clock, so a complete quote can be
// compared with a known value.
constexpr std::string_view kNow = "2026-10-31T06:00:00.000000+00:00";
// A record yields a quote when both its id and its name match an entry here.
const std::vector<ConsumableDescriptor> kDescriptors = {{12, "Ashen Elixir"}, {13, "Briny Stew"}};

// Turns a parse into one string, "ok" or the error message. The count is written on success alone;
// after a failure it still holds the number from the previous call.
std::string Parse(std::string_view body, ResponseMode mode, std::size_t* count = nullptr) {
  const auto quotes = ParseConsumableQuotes(body, kDescriptors, "ASIA", kNow, mode);
  if (quotes && count) *count = quotes->size();
  return Message(quotes);
}

TEST(ConsumablePricesTest, PlannerResponses) {
  std::size_t count = 0;
  // Only "a" gives a quote. "b" has a known id but its name differs in case, "c" has an unlisted
  // id, "d" a negative one, and "e" is not an object. Such records are skipped without failing the
  // response.
  EXPECT_EQ(Parse(R"({"a":{"main_key":12,"name":"Ashen Elixir","price":900},"b":{"main_key":13,"name":"briny stew","price":5},
                    "c":{"main_key":14,"name":"Unknown","price":5},"d":{"main_key":-1},"e":"text"})",
                  ResponseMode::Planner, &count),
            "ok");
  EXPECT_EQ(count, 1u);
  const auto quotes = *ParseConsumableQuotes(R"({"a":{"main_key":12,"name":"Ashen Elixir","price":900}})", kDescriptors,
                                             "ASIA", kNow, ResponseMode::Planner);
  EXPECT_EQ(quotes[0], (BuffQuote{12, "Ashen Elixir", 900, "ASIA", *PriceServices::BuildConsumablesUrl("ASIA"), std::string(kNow)}));
  // The service address uses its own name for the region: ASIA is sent as "sea", while the quote's
  // Region field keeps "ASIA".
  EXPECT_TRUE(quotes[0].Source.find("region=sea") != std::string::npos);
  // A price of zero is passed over like an unknown record, so the parse succeeds with no quotes.
  EXPECT_EQ(Parse(R"({"a":{"main_key":12,"name":"Ashen Elixir","price":0}})", ResponseMode::Planner, &count), "ok");
  EXPECT_EQ(count, 0u);
  // The first record would be skipped for its name, yet its id still counts: a second record with
  // id 12 fails the whole response.
  EXPECT_EQ(Parse(R"({"a":{"main_key":12,"name":"Other","price":9},"b":{"main_key":12,"name":"Ashen Elixir","price":9}})",
                  ResponseMode::Planner),
            "Duplicate consumable identity.");
  std::string large = "{";
  // Builds {"k0":{},"k1":{},...} with 1,025 distinct keys; the comma is left out before the first.
  // The empty records would be harmless one by one, so it is their number that is refused.
  for (int i = 0; i < 1'025; ++i) large += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":{}";
  EXPECT_EQ(Parse(large + "}", ResponseMode::Planner), "Invalid planner records.");
  EXPECT_EQ(Parse("[]", ResponseMode::Planner), "Invalid planner records.");
  EXPECT_EQ(Parse("{", ResponseMode::Planner), "Invalid consumable response.");
  EXPECT_EQ(Parse(std::string(524'289, ' '), ResponseMode::Planner), "Invalid consumable response.");
}

TEST(ConsumablePricesTest, RegionalResponses) {
  std::size_t count = 0;
  // This mode accepts a single record as a bare object as well as a list of records, which the
  // next case uses.
  EXPECT_EQ(Parse(R"({"id":12,"sid":0,"name":"Ashen Elixir","basePrice":700})", ResponseMode::RegionalRecords, &count), "ok");
  EXPECT_EQ(count, 1u);
  // The record with sid 1 is dropped although its id and name match, leaving the quote for item
  // 13.
  EXPECT_EQ(Parse(R"([{"id":12,"sid":1,"name":"Ashen Elixir","basePrice":700},{"id":13,"sid":0,"name":"Briny Stew","basePrice":3}])",
                  ResponseMode::RegionalRecords, &count),
            "ok");
  EXPECT_EQ(count, 1u);
  std::string large = "[";
  for (int i = 0; i < 1'001; ++i) large += (i ? "," : "") + std::string("{}");
  EXPECT_EQ(Parse(large + "]", ResponseMode::RegionalRecords), "Invalid regional consumable records.");
  EXPECT_EQ(Parse(R"("text")", ResponseMode::RegionalRecords), "Invalid regional consumable records.");
  // The body holds no records, so the timestamp is checked even when no quote would carry it.
  EXPECT_EQ(Message(ParseConsumableQuotes("{}", kDescriptors, "ASIA", "yesterday", ResponseMode::Planner)),
            "Invalid quote timestamp.");
}

TEST(ConsumablePricesTest, DescriptorLimits) {
  std::vector<ConsumableDescriptor> descriptors;
  // Exactly 512 entries pass and the 513th is refused. They all share one name, which shows that
  // ids must be unique but names need not be.
  for (std::uint32_t i = 1; i <= 512; ++i) descriptors.push_back({i, "Name"});
  EXPECT_TRUE(ValidateConsumableCatalogue(descriptors));
  descriptors.push_back({513, "Name"});
  EXPECT_EQ(Message(ValidateConsumableCatalogue(descriptors)), "Too many consumables.");
  const std::vector<ConsumableDescriptor> twice = {{1, "A"}, {1, "B"}};
  EXPECT_EQ(Message(ValidateConsumableCatalogue(twice)), "Invalid consumable descriptor.");
  // A name made of a space counts as missing.
  const std::vector<ConsumableDescriptor> blank = {{1, " "}};
  EXPECT_EQ(Message(ValidateConsumableCatalogue(blank)), "Invalid consumable descriptor.");
}

TEST(ConsumablePricesTest, QuoteAndCacheChecks) {
  EXPECT_TRUE(ValidateConsumableQuote(MakeQuote(1, "EU"), "EU"));
  auto foreign = MakeQuote(1, "EU");
  // The source is part of the check: a quote whose address is not the expected one for its region
  // is refused, even if its other fields are sound.
  foreign.Source = "https://elsewhere.invalid/api/consumables?region=eu&lang=us";
  EXPECT_EQ(Message(ValidateConsumableQuote(foreign, "EU")), "Invalid consumable quote.");
  // The parser skips a free item, but a finished quote with price zero is an error.
  auto free = MakeQuote(1, "EU", 0);
  EXPECT_EQ(Message(ValidateConsumableQuote(free, "EU")), "Invalid consumable quote.");
  // A cache without items is valid, which lets a new cache be saved before any quote arrives.
  BuffCandidate cache{1, "EU", {}};
  EXPECT_TRUE(ValidateBuffCache(cache));
  // The map key and the id inside the quote must agree; here they are 2 and 3.
  cache.Items.emplace(2, MakeQuote(3, "EU"));
  EXPECT_EQ(Message(ValidateBuffCache(cache)), "Mismatched buff cache ID.");
  BuffCandidate large{1, "EU", {}};
  for (std::uint32_t i = 1; i <= 1'025; ++i) large.Items.emplace(i, MakeQuote(i, "EU"));
  EXPECT_EQ(Message(ValidateBuffCache(large)), "Invalid buff cache.");
}

TEST(ConsumablePricesTest, MergesByListOrByDate) {
  const BuffCandidate cached{1, "EU", {{1, MakeQuote(1, "EU", 10, "2026-10-31T06:00:00Z")}}};
  // This merge does not compare dates. The incoming quote is from 2020 and the cached one from
  // 2026, yet the incoming price of 20 replaces 10.
  const auto merged = MergeConsumableQuotes(cached, std::vector{MakeQuote(1, "EU", 20, "2020-01-01T00:00:00Z")});
  EXPECT_EQ(merged->Items.at(1).Price, 20u);
  EXPECT_EQ(Message(MergeConsumableQuotes(cached, std::vector{MakeQuote(2, "EU"), MakeQuote(2, "EU")})),
            "Duplicate candidate consumable.");

  // 08:00 at +02:00 is 06:00 UTC, the same instant as the cached quote. On a tie the cached price
  // of 10 stays; one second later, in the next case, the incoming 40 wins.
  const BuffCandidate same_instant{1, "EU", {{1, MakeQuote(1, "EU", 30, "2026-10-31T08:00:00+02:00")}}};
  EXPECT_EQ(ValidateBuffSnapshot(cached, same_instant)->Items.at(1).Price, 10u);
  const BuffCandidate later{1, "EU", {{1, MakeQuote(1, "EU", 40, "2026-10-31T08:00:01+02:00")}}};
  EXPECT_EQ(ValidateBuffSnapshot(cached, later)->Items.at(1).Price, 40u);
  // With nothing cached, the incoming snapshot is taken whole.
  EXPECT_EQ(ValidateBuffSnapshot(std::nullopt, later)->Items.size(), 1u);
  const BuffCandidate other_region{1, "NA", {{1, MakeQuote(1, "NA")}}};
  EXPECT_EQ(Message(ValidateBuffSnapshot(cached, other_region)), "Mismatched buff snapshot region.");
}

TEST(ConsumablePricesTest, CacheFile) {
  Platform::TestFolder::TestFolder cache;
  EXPECT_EQ(Message(LoadConsumableCache(cache.Path(), "EU")), "No usable consumable cache.");
  const BuffCandidate candidate{1, "EU", {{1, MakeQuote(1, "EU")}}};
  ASSERT_TRUE(SaveConsumableCache(cache.Path(), candidate));
  EXPECT_EQ(*LoadConsumableCache(cache.Path(), "EU"), candidate);
  // The copied file is sound but says EU inside, so the region is checked against the file's
  // content and not its name.
  std::filesystem::copy_file(ConsumableCachePath(cache.Path(), "EU"), ConsumableCachePath(cache.Path(), "KR"));
  EXPECT_EQ(Message(LoadConsumableCache(cache.Path(), "KR")), "Wrong consumable region.");
  ASSERT_TRUE(SaveConsumableCache(cache.Path(), *NewConsumableCache("NA")));
  EXPECT_TRUE(LoadConsumableCache(cache.Path(), "NA"));
  // Written with the storage function directly, which puts valid compressed JSON of the wrong
  // shape on disk without going through SaveConsumableCache.
  ASSERT_TRUE(StoreFiles::WriteGzipJsonAtomically(ConsumableCachePath(cache.Path(), "JP"), PriceFixtures::ParseJson("[]"),
                                                  StoreFiles::kConsumableCacheLimits));
  EXPECT_EQ(Message(LoadConsumableCache(cache.Path(), "JP")), "Invalid consumable cache.");
  // All fields but the price are in order, so the load must check each stored quote, not just the
  // outer shape of the file.
  const auto zero = R"({"version":1,"region":"TW","items":{"1":{"itemId":1,"name":"A","price":0,"region":"TW","source":")" +
                    *PriceServices::BuildConsumablesUrl("TW") + R"(","retrievedAt":"2026-10-31T00:00:00Z"}}})";
  ASSERT_TRUE(StoreFiles::WriteGzipJsonAtomically(ConsumableCachePath(cache.Path(), "TW"), PriceFixtures::ParseJson(zero),
                                                  StoreFiles::kConsumableCacheLimits));
  EXPECT_EQ(Message(LoadConsumableCache(cache.Path(), "TW")), "Invalid consumable quote.");
}

}  // namespace
}  // namespace Tracking::ConsumablePrices
