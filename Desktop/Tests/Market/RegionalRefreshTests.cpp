// RegionalRefresh: the scheduler's guard, delays, ends and log lines, and the
// outcome reporter with an owner configured with its hosted-resource updater
// (in front of the local server), with an injected process id and scripted
// waits.

#include "Desktop/Source/Market/RegionalRefresh.hpp"

#include <gtest/gtest.h>

#include "Desktop/Tests/Market/RefreshHarness.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::MarketRefresh {
namespace {

using namespace std::chrono_literals;
using RefreshHarness::BuiltInSnapshot;
using RefreshHarness::RefreshFixture;
using RefreshHarness::ScriptedPace;
using RefreshHarness::Verdict;

// Runs the scheduler on scripted waits, so a test reaches a chosen step without real delays.
// MakeScheduledOwner installs the pace and the scheduler records its waits there. Once the
// elapsing ones are used up, the next wait holds until the jobs are cancelled, which parks the
// loop at a known point for the checks. The base TearDown joins the tasks before pace_ is
// destroyed.
class ScheduleTest : public RefreshFixture {
 protected:
  // Replacing pace_ destroys the previous one, and the function from Pace() keeps a bare pointer
  // to it. Tasks of an earlier owner must therefore be stopped and joined before a second call.
  OwnerHandle& MakeScheduledOwner(std::uint64_t pid, std::size_t elapsing, Verdict verdict = Verdict::Accept) {
    pace_ = std::make_unique<ScriptedPace>(elapsing, recorder_);
    RefreshOptions options = Options();
    options.ProcessId = pid;
    options.Pace = pace_->Pace();
    return MakeHostedOwner(std::move(options), verdict);
  }
  // Needs MakeScheduledOwner first, since pace_ is null until then. The pace pokes the recorder
  // after recording a wait, which wakes this check; it gives up with false after kWaitLimit.
  bool WaitForWaits(std::size_t count) {
    return recorder_->WaitFor([&] { return pace_->Waits().size() >= count; });
  }
  // Level and message are joined by a space, so one comparison covers both.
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
  // The three cases fit 15 s plus the pid modulo 46: 46 leaves 0 and gives 15 s, 91 leaves 45 and
  // gives 60 s, 4660 leaves 14 and gives 29 s.
  for (const Case& entry : {Case{46, 15s}, Case{91, 60s}, Case{4660, 29s}}) {
    // Two waits elapse, the start delay and the 4'500 s period. The third, the delay before a
    // second request, holds, so exactly one region read has happened.
    auto& owner = MakeScheduledOwner(entry.Pid, 2);
    StartMarketScheduler(owner, log_);
    ASSERT_TRUE(WaitForWaits(3));
    EXPECT_EQ(pace_->Waits(), (std::vector<std::chrono::seconds>{entry.Delay, 4'500s, entry.Delay})) << entry.Pid;
    EXPECT_EQ(tracker_->Reads(), 1);
    EXPECT_EQ(owner->ActiveJobs(), 1u);
    owner->CancelRegionJobs();
    ASSERT_TRUE(recorder_->WaitFor([&] { return owner->ActiveJobs() == 0; }));
    // Joined before the next pass replaces the owner and the pace that these tasks use.
    tasks_.StopAll();
    // A new tracker starts its read count at zero for the next pass. SetUp wired only the first
    // one to the recorder, so Changed has to be set again.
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
  // Still the first scheduler's wait alone: the second one returned before asking for a delay.
  EXPECT_EQ(pace_->Waits().size(), 1u);
  owner->BeginClosing();
  owner->CancelRegionJobs();
  ASSERT_TRUE(recorder_->WaitFor([&] { return owner->IsIdle(); }));
  // The cancelled start delay leads to no region read.
  EXPECT_EQ(tracker_->Reads(), 0);
  owner->ResetMarketCancellation();
  EXPECT_FALSE(owner->IsClosing());
  StartMarketScheduler(owner, log_);
  // The pace counts across both schedulers, so the restarted one's first wait is number two.
  ASSERT_TRUE(WaitForWaits(2));
  EXPECT_EQ(owner->ActiveJobs(), 1u);
}

TEST_F(ScheduleTest, ABusyTrackerEndsTheSchedulerSilently) {
  tracker_->ReadError = Logic::CommandError{"Busy", "The backend is busy. Try again shortly."};
  // Only the start delay elapses. If the loop went on after the busy answer, its next wait would
  // hold and BlockOn below would not return.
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
  // The largest 64-bit unsigned value, so the next revision cannot be counted and the request is
  // refused.
  status.Revision = "18446744073709551615";
  owner->OverrideRegionStatus(status);
  StartMarketScheduler(owner, log_);
  // The third wait shows that the loop outlived the refusal; by then one request has been made,
  // hence one log line.
  ASSERT_TRUE(WaitForWaits(3));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Error Resource update could not start. Refresh revision overflow."});
}

TEST_F(ScheduleTest, WithoutAnUpdaterNoSchedulerRuns) {
  // MakeOwner skips ConfigureResourceProvider, which is the only difference that matters here.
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
  // The one start is the explicit request above. SetUp saved EU prices, so this read begins no
  // refresh.
  EXPECT_EQ(Starts("EU"), 1u);
}

TEST_F(ScheduleTest, ARefreshBodyThatFailsAbnormallyEndsTheRegionFailed) {
  // The signature check throws instead of returning an error. The exact message below also shows
  // that the exception's own text does not reach the status.
  auto& owner = MakeScheduledOwner(46, 0, Verdict::Throw);
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto failed = recorder_->WaitForPhase("EU", AssetPhase::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message,
            "Refresh task stopped unexpectedly; previous data retained. Previous usable caches retained.");
  EXPECT_EQ(failed->Revision, "2");
}

// The real job through the owner, against the local server's built-in world.
class HostedRefreshTest : public RefreshFixture {
 protected:
  OwnerHandle& MakeOwnerWithUpdater() { return MakeHostedOwner(Options()); }
  // Gives phase name and message per status in publication order, repeats included, so a test can
  // compare the whole course of a refresh.
  std::vector<std::string> Phases(std::string_view region) const {
    std::vector<std::string> phases;
    for (const MarketStatus& status : recorder_->Statuses(region))
      phases.push_back(std::string(AssetPhaseName(status.Phase)) + " " + status.Message);
    return phases;
  }
};

TEST_F(HostedRefreshTest, ARegionalRefreshInstallsTheSetAndStagesTheRegionsSnapshots) {
  auto& owner = MakeOwnerWithUpdater();
  const BuiltInWorldSite::BuiltInWorldSite site;
  const auto requested = owner->RequestRegionalRefresh("NA");
  ASSERT_TRUE(requested);
  const auto complete = recorder_->WaitForPhase("NA", AssetPhase::Complete);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Message, "Hosted resource check complete; usable local files retained.");
  const auto na = BuiltInSnapshot("NA");
  // The built-in prices are dated; whether they count as old depends on today.
  std::vector<std::string> warnings{std::string(HostedResources::kActivatedWarning)};
  // Appended second because the comparison below is sensitive to order.
  if (auto stale = HostedResources::StalePricesWarning(na.UpdatedAt, clock_->WallNow())) warnings.push_back(*stale);
  EXPECT_EQ(complete->Warnings, warnings);
  EXPECT_EQ(complete->UpdatedAt, na.UpdatedAt);
  EXPECT_EQ(complete->ItemCount, na.Items.size());
  // The request, one publication per warning, the hosted prices and the end.
  std::vector<std::string> phases(1 + warnings.size(), "Downloading Downloading regional prices\u2026");
  // With the activation warning alone there are two Downloading entries and four in all; a
  // stale-price warning makes it three and five.
  phases.push_back("Updating Using verified hosted/cached prices.");
  phases.push_back("Complete Hosted resource check complete; usable local files retained.");
  EXPECT_EQ(Phases("NA"), phases);
  // The set is selected for the next start; both snapshots are the live caches.
  const auto selected = Tracking::ResourceCache::ReadResourceSelection(Cache());
  ASSERT_TRUE(selected);
  EXPECT_EQ(*selected, Tracking::ResourceCache::ResolveResourceSetDirectory(Cache(), site.Manifest()));
  // SetUp saved only EU, so an NA cache can only come from this refresh.
  EXPECT_EQ(Tracking::MarketData::LoadRegionalCache(Cache(), "NA")->UpdatedAt, na.UpdatedAt);
  EXPECT_TRUE(std::filesystem::exists(Cache() / "buff-market" / "NA.qxdata"));
  EXPECT_TRUE(std::filesystem::exists(Cache() / "HostedResources.json"));
  EXPECT_EQ(tracker_->MarketNotices(), std::vector<std::string>{"NA"});
  // Neither the price service nor the consumable job was asked.
  EXPECT_EQ(tracker_->CatalogueRequests(), 0);
  for (const std::string& url : server_.RequestedUrls()) EXPECT_NE(url, *Tracking::PriceServices::BuildGrindTrackerUrl("NA"));
}

TEST_F(HostedRefreshTest, PricesSavedButNotTakenEndTheRegionSayingSo) {
  // The fake still records the notice, then answers with this error, so the failure comes after
  // the prices were saved.
  tracker_->MarketError = Logic::CommandError{"WorkerStopped", "Tracking worker stopped."};
  auto& owner = MakeOwnerWithUpdater();
  ASSERT_TRUE(owner->RequestRegionalRefresh("NA"));
  const auto failed = recorder_->WaitForPhase("NA", AssetPhase::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message, "Tracking worker stopped. New prices were saved but not yet applied.");
  // The region ends Failed, yet the new cache file stays in place.
  EXPECT_TRUE(Tracking::MarketData::LoadRegionalCache(Cache(), "NA"));
}

// The flag picks the closing sentence: false says the old caches remain, true says new prices were
// saved. The error's message comes first and its code is left out.
TEST(FailureMessageTest, TheMessageSaysWhetherTheCacheWasReplaced) {
  const Logic::CommandError error{"HttpTimeout", "Source request timed out."};
  EXPECT_EQ(FailureMessage({error, false}), "Source request timed out. Previous usable caches retained.");
  EXPECT_EQ(FailureMessage({error, true}),
            "Source request timed out. New prices were saved but not yet applied.");
}

}  // namespace
}  // namespace Desktop::MarketRefresh
