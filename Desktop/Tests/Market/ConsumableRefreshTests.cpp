// ConsumableRefresh: the consumable job against the local HTTPS server as
// both price services, its batches and limits, its warnings and its
// registration; the batch requests and the freshness rule as tables.

#include "Desktop/Source/Market/ConsumableRefresh.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Desktop/Tests/Market/RefreshHarness.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"

namespace Desktop::MarketRefresh {
namespace {

using namespace std::chrono_literals;
using LocalSourceServer::Answer;
using LocalSourceServer::SeenRequest;
using RefreshHarness::RefreshFixture;
using Tracking::ConsumablePrices::BuffQuote;

// Runs the consumable job of a region against scripted answers and checks what it requests, saves
// and reports. The job asks the planner first, then requests the items still unquoted from the
// item service in batches, halving a batch that fails. The helpers share one numbering from this
// id upwards, so catalogue, requests and answers agree on ids and names. A test sets the catalogue
// and the answers before it starts the download, and waits for the job to end before it reads the
// results.
constexpr std::uint32_t kFirstId = 1001;

std::string NameOf(std::uint32_t id) { return "Elixir " + std::to_string(id); }

// The ids are consecutive: a count of 3 gives 1001, 1002 and 1003.
BuffCatalogueEntries Descriptors(std::uint32_t count) {
  BuffCatalogueEntries entries;
  for (std::uint32_t id = kFirstId; id < kFirstId + count; ++id) entries.emplace_back(id, NameOf(id));
  return entries;
}

std::string ItemUrl() { return *Tracking::PriceServices::BuildMarketItemUrl("EU"); }
std::string PlannerUrl() { return *Tracking::PriceServices::BuildConsumablesUrl("EU"); }

// The ids one item request asked for: its "&id=" or its JSON array.
std::vector<std::uint32_t> RequestedIds(const SeenRequest& request) {
  std::vector<std::uint32_t> ids;
  if (request.Method == "GET") {
    // The last '=' is the one before the id, so earlier parameters in the URL do not matter.
    ids.push_back(static_cast<std::uint32_t>(std::stoul(request.Url.substr(request.Url.rfind('=') + 1))));
    return ids;
  }
  std::string digits;
  // A number is stored only when a character that is no digit follows it. For "[7,9,30]" the
  // commas end 7 and 9 and the bracket ends 30; without that closing bracket the last id would be
  // lost.
  for (const char c : request.Body) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (!digits.empty()) {
      ids.push_back(static_cast<std::uint32_t>(std::stoul(digits)));
      digits.clear();
    }
  }
  return ids;
}

std::string ItemRecords(const std::vector<std::uint32_t>& ids) {
  std::string body = "[";
  for (const std::uint32_t id : ids) {
    // A length above 1 means that a record already follows the opening bracket, so the first
    // record gets no comma and an empty list gives "[]".
    if (body.size() > 1) body += ',';
    // The price is ten times the id, so 1001 costs 10010 and each item's price differs from the
    // others.
    body += R"({"id":)" + std::to_string(id) + R"(,"sid":0,"basePrice":)" + std::to_string(id * 10) + R"(,"name":")" +
            NameOf(id) + "\"}";
  }
  return body + "]";
}

// The planner's shape differs from the item service's: one object with a member per record, such
// as "r1001", and the id inside it as main_key.
std::string PlannerRecords(std::uint32_t first, std::uint32_t count) {
  std::string body = "{";
  for (std::uint32_t id = first; id < first + count; ++id) {
    if (body.size() > 1) body += ',';
    body += "\"r" + std::to_string(id) + R"(":{"main_key":)" + std::to_string(id) + R"(,"price":)" +
            std::to_string(id * 10) + R"(,"name":")" + NameOf(id) + "\"}";
  }
  return body + "}";
}

class ConsumableRefreshTest : public RefreshFixture {
 protected:
  // The item service's answer to every batch of the first `count` ids: the
  // POST of several and the GET of each one alone.
  void ServeItems(std::uint32_t count, const LocalSourceServer::Responder& responder) {
    server_.ScriptBy(ItemUrl(), responder);
    // Splitting can bring a batch down to one item, and that request goes to a URL of its own, so
    // each id needs its own script.
    for (std::uint32_t id = kFirstId; id < kFirstId + count; ++id)
      server_.ScriptBy(ItemUrl() + "&id=" + std::to_string(id), responder);
  }
  // Quotes for every batch, but for any batch holding `refused`.
  void ServeItemsRefusing(std::uint32_t count, std::uint32_t refused) {
    // The id is captured by value because the server calls the responder after this method has
    // returned.
    ServeItems(count, [refused](const SeenRequest& request) {
      const auto ids = RequestedIds(request);
      if (std::find(ids.begin(), ids.end(), refused) != ids.end()) return Answer{.Status = 503};
      return Answer{.Headers = {{"Content-Type", "application/json"}}, .Body = ItemRecords(ids)};
    });
  }
  // The prefix matches both the bare URL of a POST and the longer URL of a GET, and the requests
  // keep the order in which the server lists them.
  std::vector<SeenRequest> ItemRequests() const {
    std::vector<SeenRequest> requests;
    for (const SeenRequest& request : server_.Requests())
      if (request.Url.starts_with(ItemUrl())) requests.push_back(request);
    return requests;
  }
  // Waits for the region's job to be gone and for the count of active jobs to reach zero. The
  // result must be asserted, since false means that the job had not finished.
  bool WaitForJobEnd() {
    return recorder_->WaitFor([&] { return !owner_->HasConsumableJob("EU") && owner_->ActiveJobs() == 0; });
  }
};

TEST_F(ConsumableRefreshTest, AFailingBatchIsSplitUntilTheRefusedItemIsAlone) {
  tracker_->Catalogue = Descriptors(45);
  tracker_->BuffTaken = true;
  server_.Script(PlannerUrl(), Answer{.Body = PlannerRecords(kFirstId, 5)});
  // The planner quotes 1001 to 1005, so the refused 1006 is the first of the 40 items left and
  // falls into the first batch.
  const std::uint32_t refused = kFirstId + 5;
  ServeItemsRefusing(45, refused);
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(WaitForJobEnd());
  std::vector<std::size_t> sizes;
  for (const SeenRequest& request : ItemRequests()) sizes.push_back(RequestedIds(request).size());
  // The first half is followed to its end before the second is asked. The batch of 20 fails, then
  // 10, 5 and 2, then 1006 alone; 1007 succeeds, followed by the waiting halves of 3, 5 and 10.
  // The last 20 are the untouched second batch.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 10, 5, 2, 1, 1, 3, 5, 10, 20}));
  const auto saved = Tracking::ConsumablePrices::LoadConsumableCache(Cache(), "EU");
  ASSERT_TRUE(saved);
  // Five quotes come from the planner and 39 from the item service; only the refused item is
  // missing.
  EXPECT_EQ(saved->Items.size(), 44u);
  EXPECT_FALSE(saved->Items.contains(refused));
  const auto now = InstantOf(clock_->WallNow());
  for (const auto& [id, quote] : saved->Items) EXPECT_TRUE(IsFreshQuote(quote, now)) << id;
  EXPECT_EQ(tracker_->BuffNotices(), std::vector<std::string>{"EU"});
  EXPECT_EQ(recorder_->CatalogueEvents(), (std::vector<std::pair<std::string, std::string>>{{"EU", "1"}}));
  // One item without a quote raises no warning when the others were obtained.
  EXPECT_TRUE(owner->ReadMarketStatus("EU").Warnings.empty());
}

TEST_F(ConsumableRefreshTest, FreshQuotesAreNeitherFetchedNorSaved) {
  tracker_->Catalogue = Descriptors(3);
  server_.Script(PlannerUrl(), Answer{.Body = PlannerRecords(kFirstId, 3)});
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(WaitForJobEnd());
  // The planner quotes all three items, so the item service is not asked at all.
  ASSERT_EQ(server_.Requests().size(), 1u);
  const auto first = RefreshHarness::FileBytes(Tracking::ConsumablePrices::ConsumableCachePath(Cache(), "EU"));
  // One minute short of the hour, so the quotes still count as fresh and the second run needs no
  // request.
  clock_->Advance(59min);
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(RefreshHarness::FileBytes(Tracking::ConsumablePrices::ConsumableCachePath(Cache(), "EU")), first);
  EXPECT_EQ(tracker_->BuffNotices().size(), 1u);
}

TEST_F(ConsumableRefreshTest, AtMostOneHundredItemRequestsAreMade) {
  tracker_->Catalogue = Descriptors(60);
  server_.Script(PlannerUrl(), Answer{.Status = 503});
  ServeItems(60, [](const SeenRequest&) { return Answer{.Status = 429}; });
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(WaitForJobEnd());
  // Splitting a failing batch of 20 down to single items takes 39 requests. Three batches would
  // need 117, so the limit of 100 stops the job within the third.
  EXPECT_EQ(ItemRequests().size(), 100u);
  EXPECT_EQ(owner->ReadMarketStatus("EU").Warnings,
            std::vector<std::string>{"No new consumable quotes available; cached costs retained."});
  EXPECT_FALSE(std::filesystem::exists(Tracking::ConsumablePrices::ConsumableCachePath(Cache(), "EU")));
}

TEST_F(ConsumableRefreshTest, ACancelledJobLeavesNoWarningAndGivesItsCountBack) {
  tracker_->Catalogue = Descriptors(4);
  // Holding back the response keeps the job waiting on the planner, so the checks below find it
  // still active.
  server_.Script(PlannerUrl(), Answer{.HoldHead = true});
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(server_.WaitForHeld(1));
  EXPECT_TRUE(owner->HasConsumableJob("EU"));
  EXPECT_EQ(owner->ActiveJobs(), 1u);
  owner->BeginClosing();
  owner->CancelRegionJobs();
  ASSERT_TRUE(WaitForJobEnd());
  // A cancelled planner request must not be treated as a failed one, after which the job would
  // turn to the item service.
  EXPECT_TRUE(ItemRequests().empty());
  EXPECT_TRUE(owner->ReadMarketStatus("EU").Warnings.empty());
  EXPECT_TRUE(recorder_->Statuses("EU").empty());
}

TEST_F(ConsumableRefreshTest, EngineFailuresBecomeTheRegionsWarnings) {
  const std::vector<Logic::CommandError> failures = {{"Busy", "Buff catalogue unavailable."},
                                                     {"WorkerStopped", "Backend stopped."}};
  for (const Logic::CommandError& failure : failures) {
    tracker_->Catalogue = Logic::Unexpected(failure);
    auto& owner = MakeOwner();
    owner->StartRegionDownload("EU");
    ASSERT_TRUE(WaitForJobEnd());
    // The warning is the error's message alone, without its code.
    EXPECT_EQ(owner->ReadMarketStatus("EU").Warnings, std::vector<std::string>{failure.Message});
    tasks_.StopAll();
  }
}

TEST(ValidateConsumableBatchTest, OneIdIsAGetAndMoreArePostedAsAnArray) {
  const auto single = ValidateConsumableBatch("EU", std::vector<std::uint32_t>{42});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->Url, ItemUrl() + "&id=42");
  EXPECT_FALSE(single->JsonBody);
  EXPECT_EQ(single->Timeout, std::chrono::seconds(15));
  EXPECT_EQ(single->ByteLimit, 524'288u);
  const auto several = ValidateConsumableBatch("EU", std::vector<std::uint32_t>{7, 9, 30});
  ASSERT_TRUE(several);
  EXPECT_EQ(several->Url, ItemUrl());
  EXPECT_EQ(several->JsonBody, "[7,9,30]");
  const Logic::CommandError invalid{"MarketData", "Invalid consumable batch."};
  EXPECT_EQ(ValidateConsumableBatch("EU", std::vector<std::uint32_t>{}).error(), invalid);
  // Twenty-one ids are one too many, while the twenty equal ids accepted below show that the limit
  // is 20 and that duplicates are allowed.
  EXPECT_EQ(ValidateConsumableBatch("EU", std::vector<std::uint32_t>(21, 5)).error(), invalid);
  // A single zero spoils the whole batch, wherever it stands.
  EXPECT_EQ(ValidateConsumableBatch("EU", std::vector<std::uint32_t>{3, 0}).error(), invalid);
  EXPECT_TRUE(ValidateConsumableBatch("EU", std::vector<std::uint32_t>(20, 5)));
  EXPECT_EQ(ValidateConsumableBatch("XX", std::vector<std::uint32_t>{1}).error().Message, "Invalid market region.");
}

TEST(IsFreshQuoteTest, AQuoteIsFreshForLessThanOneHourAndNeverAhead) {
  // Read once and used for both the texts and the rule, so the one millisecond steps below hold
  // however long the test runs.
  const Platform::Runtime::WallTime now = std::chrono::system_clock::now();
  struct Case {
    std::string RetrievedAt;
    bool Fresh;
  };
  const auto text = [](Platform::Runtime::WallTime time) { return Tracking::Rfc3339::FormatSystemTimeUtc(time); };
  // An age of 3,599,999 ms is fresh and exactly one hour is not. A time even 1 ms ahead is
  // refused, as is text that is no time. The formatted text has to keep fractions of a second for
  // these cases to differ.
  const std::vector<Case> cases = {{text(now), true},
                                   {text(now - 3'599'999ms), true},
                                   {text(now - 3'600'000ms), false},
                                   {text(now + 1ms), false},
                                   {"yesterday", false},
                                   {"", false}};
  for (const Case& entry : cases) {
    BuffQuote quote{.ItemId = 1, .Name = "Elixir", .Price = 1, .Region = "EU", .RetrievedAt = entry.RetrievedAt};
    EXPECT_EQ(IsFreshQuote(quote, InstantOf(now)), entry.Fresh) << entry.RetrievedAt;
  }
}

}  // namespace
}  // namespace Desktop::MarketRefresh
