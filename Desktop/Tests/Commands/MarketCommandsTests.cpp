// MarketCommands: the caller check before any Read, each command's owner
// step on a real refresh owner (local HTTPS server, scripted tracker), the
// status JSON, and the catalogue read's market step.

#include "Desktop/Source/Commands/MarketCommands.hpp"

#include <gtest/gtest.h>

#include "Desktop/Tests/Market/RefreshHarness.hpp"

namespace Desktop::MarketCommands {
namespace {

using LocalSourceServer::Answer;
using MarketRefresh::AssetPhase;
using RefreshHarness::RefreshFixture;

class MarketCommandsTest : public RefreshFixture {
 protected:
  using Command = Task<Logic::Expected<MarketStatus>> (*)(MarketCommandServices, std::string);
  Logic::Expected<MarketStatus> Run(Command command, std::string label) {
    MarketCommandServices services{tracker_.get(), owner_};
    return runtime_.BlockOn(command(std::move(services), std::move(label)));
  }
};

TEST_F(MarketCommandsTest, OnlyTheMainWindowMayCallAndNothingIsReadBeforeTheCheck) {
  MakeOwner();
  struct Case {
    Command Body;
    std::string Sentence;
  };
  const std::vector<Case> cases = {{RefreshMarket, "Market refresh access rejected."},
                                   {ReadMarketStatus, "Market status access rejected."},
                                   {CancelMarketRefresh, "Market cancellation access rejected."}};
  for (const Case& command : cases) {
    for (std::string label : {"spots", "report", "hud", "companion", "Main", ""}) {
      EXPECT_EQ(Run(command.Body, label).error(), (Logic::CommandError{"CommandRejected", command.Sentence})) << label;
    }
  }
  EXPECT_EQ(tracker_->Reads(), 0);
  EXPECT_TRUE(recorder_->Statuses("EU").empty());
}

TEST_F(MarketCommandsTest, ReadingStartsARefreshOnlyForAnIdleRegionWithoutPrices) {
  tracker_->Region = "NA";
  MakeOwner();
  const auto started = Run(ReadMarketStatus, "main");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->Phase, AssetPhase::Downloading);
  EXPECT_EQ(started->Revision, "1");
  EXPECT_EQ(started->Message, "Downloading regional prices\u2026");
  ASSERT_TRUE(recorder_->WaitForPhase("NA", AssetPhase::Complete));

  tracker_->Region = "EU";
  const MarketStatus cached = owner_->ReadMarketStatus("EU");
  EXPECT_EQ(Run(ReadMarketStatus, "main"), cached);
  MarketStatus failed = owner_->ReadMarketStatus("KR");
  failed.Phase = AssetPhase::Failed;
  owner_->OverrideRegionStatus(failed);
  tracker_->Region = "KR";
  EXPECT_EQ(Run(ReadMarketStatus, "main"), failed);
}

TEST_F(MarketCommandsTest, RefreshingWhileARefreshRunsRepliesTheStatusUnchanged) {
  server_.Script(EuUrl(), Answer{.HoldHead = true});
  MakeOwner();
  const auto first = Run(RefreshMarket, "main");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Revision, "1");
  EXPECT_EQ(Run(RefreshMarket, "main"), first);
  // The reply is the status right after the signal: the job reports the
  // cancellation itself, so it may or may not have done so yet.
  const auto cancelled = Run(CancelMarketRefresh, "main");
  ASSERT_TRUE(cancelled);
  const auto ended = recorder_->WaitForPhase("EU", AssetPhase::Cancelled);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*cancelled == *first || *cancelled == *ended);
}

TEST_F(MarketCommandsTest, CancellingWithNothingRunningRepliesTheCurrentStatus) {
  MakeOwner();
  EXPECT_EQ(Run(CancelMarketRefresh, "main"), owner_->ReadMarketStatus("EU"));
  EXPECT_EQ(tracker_->Reads(), 1);
}

TEST_F(MarketCommandsTest, TheOwnersRefusalsReachThePage) {
  MakeOwner();
  tracker_->Region = "na";
  const Logic::CommandError invalid{"MarketData", "Invalid market region."};
  for (Command command : {RefreshMarket, ReadMarketStatus, CancelMarketRefresh}) EXPECT_EQ(Run(command, "main").error(), invalid);
  tracker_->Region = "EU";
  owner_->BeginClosing();
  EXPECT_EQ(Run(RefreshMarket, "main").error(), (Logic::CommandError{"MarketData", "Refresh owner is closing."}));
  tracker_->ReadError = Logic::CommandError{"Busy", "The backend is busy. Try again shortly."};
  EXPECT_EQ(Run(ReadMarketStatus, "main").error(), *tracker_->ReadError);
}

TEST(MarketStatusJsonTest, TheStatusIsWrittenCompactWithEveryKeyInOrder) {
  const MarketStatus fresh{.Region = "NA", .Message = "Cached data; refresh on request."};
  EXPECT_EQ(MarketStatusJson(fresh),
            R"({"Region":"NA","Revision":"0","Phase":"Idle","UpdatedAt":null,"ItemCount":0,"RetryAt":null,)"
            R"("Message":"Cached data; refresh on request.","Warnings":[]})");
  const MarketStatus full{.Region = "EU",
                          .Revision = "18446744073709551615",
                          .Phase = AssetPhase::Cancelled,
                          .UpdatedAt = "2025-07-01T00:00:00+00:00",
                          .ItemCount = 18446744073709551615u,
                          .Message = "Refresh cancelled. Previous usable caches retained.",
                          .Warnings = {"Backend stopped.", "Say \"no\""}};
  EXPECT_EQ(MarketStatusJson(full),
            R"({"Region":"EU","Revision":"18446744073709551615","Phase":"Cancelled",)"
            R"("UpdatedAt":"2025-07-01T00:00:00+00:00","ItemCount":18446744073709551615,"RetryAt":null,)"
            R"("Message":"Refresh cancelled. Previous usable caches retained.","Warnings":["Backend stopped.","Say \"no\""]})");
}

// The catalogue read's market step, through the report commands.
// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
class CatalogueQueries final : public ReportCommands::TrackerQueries {
 public:
  Task<Logic::Expected<ReportCommands::TrackingSnapshot>> ReadTracker() override {
    ReportCommands::TrackingSnapshot snapshot;
    snapshot.Config.Region = "EU";
    co_return snapshot;
  }
  Task<Logic::Expected<ReportCommands::SavedSessionReport>> RequestSavedReport(std::string) override {
    co_return ReportCommands::SavedSessionReport{};
  }
  Task<Logic::Expected<ReportCommands::CatalogueReply>> RequestCatalogue() override {
    co_return ReportCommands::CatalogueReply{};
  }
};
#pragma GCC diagnostic pop

TEST_F(MarketCommandsTest, ACatalogueReadFromTheMainWindowStartsTheConsumableJob) {
  MakeOwner();
  CatalogueQueries queries;
  OwnerCatalogueMarket market(owner_);
  const ReportCommands::ReportServices services{&queries, &market};
  ASSERT_TRUE(runtime_.BlockOn(ReportCommands::ReadCatalogue(services, "spots")));
  EXPECT_FALSE(owner_->HasConsumableJob("EU"));
  EXPECT_EQ(tracker_->CatalogueRequests(), 0);
  ASSERT_TRUE(runtime_.BlockOn(ReportCommands::ReadCatalogue(services, "main")));
  ASSERT_TRUE(recorder_->WaitFor([&] { return tracker_->CatalogueRequests() == 1 && owner_->ActiveJobs() == 0; }));
  // Without an updater no regional refresh starts.
  EXPECT_TRUE(recorder_->Statuses("EU").empty());
}

}  // namespace
}  // namespace Desktop::MarketCommands
