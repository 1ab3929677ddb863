// RegionalRefresh: the scheduler's guard, delays, ends and log lines, and the
// outcome reporter with an owner configured with its hosted-resource updater
// (in front of the local server), with an injected process id and scripted
// waits.

#include "Desktop/Source/Market/RegionalRefresh.hpp"

#include <gtest/gtest.h>

#include "Desktop/Tests/Market/RefreshHarness.hpp"

namespace Desktop::MarketRefresh {
namespace {

using namespace std::chrono_literals;
using RefreshHarness::RefreshFixture;
using RefreshHarness::ScriptedPace;
using RefreshHarness::Verdict;

class ScheduleTest : public RefreshFixture {
 protected:
  OwnerHandle& MakeScheduledOwner(std::uint64_t pid, std::size_t elapsing, Verdict verdict = Verdict::Accept) {
    pace_ = std::make_unique<ScriptedPace>(elapsing, recorder_);
    RefreshOptions options = Options();
    options.ProcessId = pid;
    options.Pace = pace_->Pace();
    return MakeHostedOwner(std::move(options), verdict);
  }
  bool WaitForWaits(std::size_t count) {
    return recorder_->WaitFor([&] { return pace_->Waits().size() >= count; });
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.SnapshotActivityLog()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }

  ActivityLog::ActivityLog log_{nullptr};
  std::unique_ptr<ScriptedPace> pace_;
};

TEST_F(ScheduleTest, TheFirstRequestComesAfterThePidsDelayAndEachLaterOneAPeriodAndTheDelayLater) {
  struct Case {
    std::uint64_t Pid;
    std::chrono::seconds Delay;
  };
  for (const Case& entry : {Case{46, 15s}, Case{91, 60s}, Case{4660, 29s}}) {
    auto& owner = MakeScheduledOwner(entry.Pid, 2);
    StartMarketScheduler(owner, log_);
    ASSERT_TRUE(WaitForWaits(3));
    EXPECT_EQ(pace_->Waits(), (std::vector<std::chrono::seconds>{entry.Delay, 4'500s, entry.Delay})) << entry.Pid;
    EXPECT_EQ(tracker_->Reads(), 1);
    EXPECT_EQ(owner->ActiveJobs(), 1u);
    owner->CancelRegionJobs();
    ASSERT_TRUE(recorder_->WaitFor([&] { return owner->ActiveJobs() == 0; }));
    tasks_.StopAll();
    tracker_ = std::make_shared<RefreshHarness::FakeMarketTracker>();
    tracker_->Changed = [recorder = recorder_] { recorder->Poke(); };
  }
  EXPECT_EQ(ScheduleStartDelay(4660), 29s);
}

TEST_F(ScheduleTest, ACloseDuringTheWaitEndsTheSchedulerAtOnce) {
  auto& owner = MakeScheduledOwner(46, 0);
  StartMarketScheduler(owner, log_);
  ASSERT_TRUE(WaitForWaits(1));
  EXPECT_EQ(owner->ActiveJobs(), 1u);
  // A second scheduler ends at once and counts nothing.
  runtime_.BlockOn(RunMarketRefreshSchedule(owner, log_));
  EXPECT_EQ(owner->ActiveJobs(), 1u);
  EXPECT_EQ(pace_->Waits().size(), 1u);
  owner->BeginClosing();
  owner->CancelRegionJobs();
  ASSERT_TRUE(recorder_->WaitFor([&] { return owner->IsIdle(); }));
  EXPECT_EQ(tracker_->Reads(), 0);
  owner->ResetMarketCancellation();
  EXPECT_FALSE(owner->IsClosing());
  StartMarketScheduler(owner, log_);
  ASSERT_TRUE(WaitForWaits(2));
  EXPECT_EQ(owner->ActiveJobs(), 1u);
}

TEST_F(ScheduleTest, ABusyTrackerEndsTheSchedulerSilently) {
  tracker_->ReadError = Logic::CommandError{"Busy", "The backend is busy. Try again shortly."};
  auto& owner = MakeScheduledOwner(46, 1);
  runtime_.BlockOn(RunMarketRefreshSchedule(owner, log_));
  EXPECT_EQ(tracker_->Reads(), 1);
  EXPECT_EQ(owner->ActiveJobs(), 0u);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(Starts("EU"), 0u);
  EXPECT_TRUE(server_.RequestedUrls().empty());
}

TEST_F(ScheduleTest, ARefusedRequestIsLoggedAndTheScheduleGoesOn) {
  auto& owner = MakeScheduledOwner(46, 2);
  MarketStatus status = owner->ReadMarketStatus("EU");
  status.Revision = "18446744073709551615";
  owner->OverrideRegionStatus(status);
  StartMarketScheduler(owner, log_);
  ASSERT_TRUE(WaitForWaits(3));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Error Resource update could not start. Refresh revision overflow."});
}

TEST_F(ScheduleTest, WithoutAnUpdaterNoSchedulerRuns) {
  auto& owner = MakeOwner();
  runtime_.BlockOn(RunMarketRefreshSchedule(owner, log_));
  EXPECT_EQ(owner->ActiveJobs(), 0u);
  EXPECT_EQ(tracker_->Reads(), 0);
}

TEST_F(ScheduleTest, AnUpdaterRunsTheRefreshAndNamesItsOwnSuccess) {
  auto& owner = MakeScheduledOwner(46, 0);
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto complete = recorder_->WaitForPhase("EU", AssetPhase::Complete);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Message, "Hosted resource check complete; usable local files retained.");
  EXPECT_EQ(tracker_->CatalogueRequests(), 0);
  // A catalogue read of a region without prices starts its refresh.
  owner->ReadCatalogueMarket("NA");
  ASSERT_TRUE(recorder_->WaitForPhase("NA", AssetPhase::Complete));
  EXPECT_EQ(Starts("NA"), 1u);
  owner->ReadCatalogueMarket("EU");
  EXPECT_EQ(Starts("EU"), 1u);
}

TEST_F(ScheduleTest, ARefreshBodyThatFailsAbnormallyEndsTheRegionFailed) {
  auto& owner = MakeScheduledOwner(46, 0, Verdict::Throw);
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto failed = recorder_->WaitForPhase("EU", AssetPhase::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message,
            "Refresh task stopped unexpectedly; previous data retained. Previous usable caches retained.");
  EXPECT_EQ(failed->Revision, "2");
}

TEST(FailureMessageTest, TheMessageSaysWhetherTheCacheWasReplaced) {
  const Logic::CommandError error{"HttpTimeout", "Source request timed out."};
  EXPECT_EQ(FailureMessage({error, false}), "Source request timed out. Previous usable caches retained.");
  EXPECT_EQ(FailureMessage({error, true}),
            "Source request timed out. New prices were saved but not yet applied.");
}

}  // namespace
}  // namespace Desktop::MarketRefresh
