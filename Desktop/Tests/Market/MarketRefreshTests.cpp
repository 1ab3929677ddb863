// MarketRefresh: the owner's region map, requests and registrations, and the
// regional price job against the local HTTPS server, with a scripted
// tracking engine and a fake clock.

#include "Desktop/Source/Market/MarketRefresh.hpp"

#include <gtest/gtest.h>

#include <array>

#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Desktop/Tests/Market/RefreshHarness.hpp"
#include "Tracking/Source/Catalogue/GrindTracker.hpp"

namespace Desktop::MarketRefresh {
namespace {

using namespace std::chrono_literals;
using LocalSourceServer::Answer;
using RefreshHarness::BuiltInSnapshot;
using RefreshHarness::RefreshFixture;

// The largest unsigned 64-bit value, 2^64 - 1, as text, because revisions are kept and compared as
// decimal strings.
constexpr std::string_view kMaxRevisionText = "18446744073709551615";

// Flattens each status into "revision phase message", so that one comparison checks a whole run of
// statuses, including their order and any extra entry.
std::vector<std::string> Phases(const std::vector<MarketStatus>& statuses) {
  std::vector<std::string> phases;
  for (const MarketStatus& status : statuses)
    phases.push_back(status.Revision + " " + std::string(AssetPhaseName(status.Phase)) + " " + status.Message);
  return phases;
}

class MarketRefreshTest : public RefreshFixture {};

TEST_F(MarketRefreshTest, AFreshOwnerHoldsOnlyTheCachedRegionsData) {
  auto& owner = MakeOwner();
  const auto eu = BuiltInSnapshot("EU");
  // Each region has a status from the start, with revision 0 and the same message. Cached data
  // shows only in UpdatedAt and ItemCount, which here are filled for EU alone.
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    const MarketStatus status = owner->ReadMarketStatus(region);
    EXPECT_EQ(status.Region, region);
    EXPECT_EQ(status.Revision, "0");
    EXPECT_EQ(status.Phase, AssetPhase::Idle);
    EXPECT_EQ(status.Message, "Cached data; refresh on request.");
    EXPECT_FALSE(status.RetryAt);
    EXPECT_TRUE(status.Warnings.empty());
    if (region == "EU") {
      EXPECT_EQ(status.UpdatedAt, eu.UpdatedAt);
      EXPECT_EQ(status.ItemCount, eu.ItemCount);
    } else {
      EXPECT_FALSE(status.UpdatedAt) << region;
      EXPECT_EQ(status.ItemCount, 0u) << region;
    }
  }
  // Reading a status or seeding it from the cache publishes nothing; the recorder stays empty
  // until something changes.
  EXPECT_TRUE(recorder_->Statuses("EU").empty());
  // Its icon part is a download state alone: icons come from the outside hosts.
  ASSERT_TRUE(owner->ResourceProvider());
  EXPECT_FALSE(owner->ResourceProvider()->Provider);
  // With the full number of permits free, no icon download is running yet.
  EXPECT_EQ(owner->ResourceProvider()->Downloads->Permits().Available(), ItemIcons::kDownloadsAtOnce);
}

TEST_F(MarketRefreshTest, PricesReadAheadSeedTheOwnerAsItsOwnReadWould) {
  // The read ahead is the owner's own read: the cached regions alone, whole.
  const CachedRegions cached = LoadCachedRegions(Cache());
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].first, "EU");
  EXPECT_EQ(cached[0].second, BuiltInSnapshot("EU"));
  // Without a cache folder the result is an empty list, not an error.
  EXPECT_TRUE(LoadCachedRegions(std::nullopt).empty());
  // An owner given the prices takes its statuses from them, not from the folder.
  auto kr = BuiltInSnapshot("EU");
  // The KR snapshot is made to differ from the EU file in both time and count, so the source of a
  // status can be told from its values.
  kr.Region = "KR";
  kr.UpdatedAt = "2024-05-01T12:30:00Z";
  kr.ItemCount = 7;
  const OwnerHandle owner = CreateMarketDataOwner(runtime_, Cache(), tracker_, LocalSourceServer::MakeTestClient(server_),
                                                  recorder_->Notifiers(recorder_), Options(), {{"KR", kr}});
  // The folder still holds an EU file, so EU showing no time and a count of 0 proves that the
  // given list replaced the folder read instead of adding to it.
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    const MarketStatus status = owner->ReadMarketStatus(region);
    EXPECT_EQ(status.Message, "Cached data; refresh on request.") << region;
    EXPECT_EQ(status.UpdatedAt, region == "KR" ? std::optional<std::string>(kr.UpdatedAt) : std::nullopt) << region;
    EXPECT_EQ(status.ItemCount, region == "KR" ? 7u : 0u) << region;
  }
}

TEST_F(MarketRefreshTest, PricesAlreadyReadAreTakenAndTheRestRead) {
  // Where a region's prices are given they are taken as they are (moved out),
  // in the regions' order; every other region is read from its file.
  auto kr = BuiltInSnapshot("EU");
  kr.Region = "KR";
  kr.ItemCount = 7;
  std::array<std::optional<Tracking::PriceRecords::MarketCandidate>, Logic::MarketRegions::kMarketRegions.size()> known;
  // The array runs parallel to kMarketRegions: slot 2 stands for the region at index 2, which
  // comes back as KR below. The empty EU slot is what makes EU come from its file.
  known[2] = kr;
  const CachedRegions cached = LoadCachedRegions(Cache(), known);
  ASSERT_EQ(cached.size(), 2u);
  EXPECT_EQ(cached[0].first, "EU");
  EXPECT_EQ(cached[0].second, BuiltInSnapshot("EU"));
  EXPECT_EQ(cached[1].first, "KR");
  EXPECT_EQ(cached[1].second, kr);
  // Prices given in advance do not stand in for the folder: without one the result is empty even
  // though slot 2 was filled.
  EXPECT_TRUE(LoadCachedRegions(std::nullopt, known).empty());
  // None given: the same as the plain read.
  known = {};
  EXPECT_EQ(LoadCachedRegions(Cache(), known), LoadCachedRegions(Cache()));
}

TEST_F(MarketRefreshTest, TwoQuickRequestsStartOneRefresh) {
  // Holding back the response head keeps the first refresh in its download while the second
  // request arrives. Otherwise the first could already be over, and the second would rightly start
  // a new one.
  server_.Script(EuUrl(), Answer{.HoldHead = true});
  auto& owner = MakeOwner();
  const auto first = owner->RequestRegionalRefresh("EU");
  const auto second = owner->RequestRegionalRefresh("EU");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Revision, "1");
  EXPECT_EQ(first->Phase, AssetPhase::Downloading);
  EXPECT_EQ(first->Message, "Downloading regional prices\u2026");
  // The second request returns the running refresh's status as it stands: still revision 1, and
  // with nothing published again, as the single recorded status shows.
  EXPECT_EQ(*second, *first);
  // Cancelling before the request has reached the server could leave no download to count, so the
  // test waits until the server holds it.
  ASSERT_TRUE(server_.WaitForHeld(1));
  EXPECT_EQ(recorder_->Statuses("EU").size(), 1u);
  owner->CancelRegionalRefresh("EU").value();
  ASSERT_TRUE(recorder_->WaitForPhase("EU", AssetPhase::Cancelled));
  std::size_t downloads = 0;
  // Each comparison adds 0 or 1, which counts the requests for the EU address among all that the
  // server saw.
  for (const std::string& url : server_.RequestedUrls()) downloads += url == EuUrl();
  EXPECT_EQ(downloads, 1u);
}

TEST_F(MarketRefreshTest, ARefreshAdvancesThroughItsPhasesAndUpdatesTheTrackersCatalogue) {
  auto& owner = MakeOwner();
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto complete = recorder_->WaitForPhase("EU", AssetPhase::Complete);
  ASSERT_TRUE(complete);
  // Each phase change advances the revision by one and publishes one status, so a full refresh
  // started at revision 0 ends at 4.
  EXPECT_EQ(Phases(recorder_->Statuses("EU")),
            (std::vector<std::string>{"1 Downloading Downloading regional prices\u2026",
                                      "2 Saving Saving validated prices\u2026",
                                      "3 Updating Updating current catalogue\u2026",
                                      "4 Complete Regional prices refreshed."}));
  EXPECT_EQ(complete->UpdatedAt, RefreshTime(*clock_));
  // The saved file is read back to show that the published time and count match what is on disk,
  // not just what was held in memory.
  const auto saved = Tracking::MarketData::LoadRegionalCache(Cache(), "EU");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->UpdatedAt, RefreshTime(*clock_));
  EXPECT_EQ(complete->ItemCount, saved->ItemCount);
  // The catalogue event carries revision 3, that of the Updating phase, so it belongs to the step
  // before Complete is published at 4.
  EXPECT_EQ(recorder_->CatalogueEvents(), (std::vector<std::pair<std::string, std::string>>{{"EU", "3"}}));

  // The NA refresh also completes and reaches the tracker, but raises no catalogue event: the
  // count stays at one while the tracker has notices for both regions.
  ASSERT_TRUE(owner->RequestRegionalRefresh("NA"));
  ASSERT_TRUE(recorder_->WaitForPhase("NA", AssetPhase::Complete));
  EXPECT_EQ(recorder_->CatalogueEvents().size(), 1u);
  EXPECT_EQ(tracker_->MarketNotices(), (std::vector<std::string>{"EU", "NA"}));
}

TEST_F(MarketRefreshTest, RegionTextsOutsideTheNineAreRefusedOrReadAsNa) {
  auto& owner = MakeOwner();
  // Reading is lenient and falls back to NA for an unknown region, while the calls below that
  // would change something refuse the same text.
  EXPECT_EQ(owner->ReadMarketStatus("XX"), owner->ReadMarketStatus("NA"));
  // The match is exact: lower case, an empty text and a trailing space are refused just like an
  // unknown name.
  for (std::string_view region : {"XX", "na", "", "EU "}) {
    const Logic::CommandError invalid{"MarketData", "Invalid market region."};
    EXPECT_EQ(owner->CancelRegionalRefresh(region).error(), invalid);
    EXPECT_EQ(owner->RequestRegionalRefresh(region).error(), invalid);
    EXPECT_EQ(owner->ReadOrStartRegionRefresh(region).error(), invalid);
  }
  // Had a refused call used the NA fallback, a refresh would have started there and published a
  // status.
  EXPECT_TRUE(recorder_->Statuses("NA").empty());
}

TEST_F(MarketRefreshTest, ARequestAtTheLargestRevisionFailsAndLeavesTheStatus) {
  auto& owner = MakeOwner();
  MarketStatus status = owner->ReadMarketStatus("KR");
  status.Revision = kMaxRevisionText;
  status.Phase = AssetPhase::Failed;
  // Plants a status directly, since reaching the largest revision by real refreshes is not
  // possible in a test.
  owner->OverrideRegionStatus(status);
  EXPECT_EQ(owner->RequestRegionalRefresh("KR").error(),
            (Logic::CommandError{"MarketData", "Refresh revision overflow."}));
  // The request fails before touching the status: the Failed phase, the message and the warnings
  // are all as they were planted.
  EXPECT_EQ(owner->ReadMarketStatus("KR"), status);
  // Unlike a request, a phase change at the largest revision does not fail. It goes through and
  // the revision stays where it is, so a job already under way can still report its end.
  owner->SetRegionPhase("KR", AssetPhase::Complete, "Regional prices refreshed.");
  EXPECT_EQ(owner->ReadMarketStatus("KR").Revision, kMaxRevisionText);
  // Of the override, the refused request and the phase change, just one published a status.
  EXPECT_TRUE(recorder_->Statuses("KR").size() == 1);
}

TEST_F(MarketRefreshTest, AClosingOwnerAndAMissingCacheFolderRefuseRequests) {
  auto& owner = MakeOwner();
  owner->BeginClosing();
  EXPECT_EQ(owner->RequestRegionalRefresh("EU").error(), (Logic::CommandError{"MarketData", "Refresh owner is closing."}));
  // An owner can be made without a cache folder. Its statuses can still be read, with zero items,
  // and only the request reports that the folder is unavailable.
  auto no_cache = CreateMarketDataOwner(runtime_, std::nullopt, tracker_, LocalSourceServer::MakeTestClient(server_),
                                        recorder_->Notifiers(recorder_), Options());
  EXPECT_EQ(no_cache->RequestRegionalRefresh("EU").error(),
            (Logic::CommandError{"MarketData", "Asset directory unavailable."}));
  EXPECT_EQ(no_cache->ReadMarketStatus("EU").ItemCount, 0u);
}

TEST_F(MarketRefreshTest, ConsumableJobsStartAtMostOncePerThreeHundredSeconds) {
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  // The fake clock has not moved, so this repeat falls inside the waiting time and adds no second
  // catalogue request.
  owner->StartRegionDownload("EU");
  // Waits for both the job's entry and the active count to clear, so that the request count
  // checked next is final.
  ASSERT_TRUE(recorder_->WaitFor([&] { return !owner->HasConsumableJob("EU") && owner->ActiveJobs() == 0; }));
  EXPECT_EQ(tracker_->CatalogueRequests(), 1);
  // One millisecond short of 300 seconds, so the call is still ignored. The next step brings the
  // total to exactly 300,000 ms, which is enough: the limit is inclusive.
  clock_->Advance(299'999ms);
  owner->StartRegionDownload("EU");
  EXPECT_FALSE(owner->HasConsumableJob("EU"));
  EXPECT_EQ(tracker_->CatalogueRequests(), 1);
  clock_->Advance(1ms);
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(recorder_->WaitFor([&] { return tracker_->CatalogueRequests() == 2; }));
  // An unknown region and a call after closing began are both ignored without an error. If either
  // had started a job, the count would end at 3 instead of 2.
  owner->StartRegionDownload("XX");
  owner->BeginClosing();
  owner->StartRegionDownload("NA");
  ASSERT_TRUE(recorder_->WaitFor([&] { return owner->ActiveJobs() == 0; }));
  EXPECT_EQ(tracker_->CatalogueRequests(), 2);
}

TEST_F(MarketRefreshTest, ResetReopensTheOwnerOnlyOnceNoJobIsCounted) {
  // Keeps the job waiting inside the tracker, so it remains counted after it is cancelled and the
  // reset can be tried too early.
  tracker_->HoldCatalogue();
  auto& owner = MakeOwner();
  owner->StartRegionDownload("EU");
  ASSERT_TRUE(recorder_->WaitFor([&] { return tracker_->CatalogueRequests() == 1; }));
  owner->BeginClosing();
  owner->CancelRegionJobs();
  // A reset while a job is still counted is ignored. The working order is to begin closing, cancel
  // the jobs, wait until the owner is idle, and then reset.
  owner->ResetMarketCancellation();
  EXPECT_TRUE(owner->IsClosing());
  EXPECT_FALSE(owner->IsIdle());
  tracker_->ReleaseCatalogue();
  ASSERT_TRUE(recorder_->WaitFor([&] { return owner->IsIdle(); }));
  owner->ResetMarketCancellation();
  EXPECT_FALSE(owner->IsClosing());
  // This request would be refused by a closing owner, so its success shows that the reset took
  // full effect.
  EXPECT_TRUE(owner->RequestRegionalRefresh("EU"));
  // The cancelled job left no warning.
  EXPECT_TRUE(owner->ReadMarketStatus("EU").Warnings.empty());
}

// Each case makes its own owner and tries to configure it. A refusal must leave the owner as it
// was, with no updater and the same icon owner.
TEST_F(MarketRefreshTest, TheResourceProviderIsConfiguredOnlyOnAnUnsharedOwnerWithACacheFolder) {
  struct Case {
    std::string_view Name;
    bool CacheFolder;
    bool Shared;
    std::optional<std::string_view> Error;
  };
  for (const Case& entry : {Case{"unshared", true, false, std::nullopt},
                            Case{"shared", true, true, "Resource provider must be configured before sharing the owner."},
                            Case{"no cache folder", false, false, "Resource cache directory unavailable."}}) {
    OwnerHandle owner = CreateMarketDataOwner(runtime_, entry.CacheFolder ? std::optional(Cache()) : std::nullopt, tracker_,
                                              LocalSourceServer::MakeTestClient(server_), recorder_->Notifiers(recorder_),
                                              Options());
    // A second handle to the same owner is what makes it shared; in the other cases this one stays
    // null and the owner has a single holder.
    const OwnerHandle other = entry.Shared ? owner : nullptr;
    // Holding the first icon owner keeps its memory in use, so a replacement cannot get the same
    // address and make the pointer comparisons below misleading.
    const std::shared_ptr<const ItemIcons::IconOwner> first = owner->ResourceProvider();
    const Logic::Expected<void> configured =
        ConfigureResourceProvider(owner, RefreshHarness::TestHostedSeams(clock_, Cache()));
    if (entry.Error) {
      ASSERT_FALSE(configured) << entry.Name;
      EXPECT_EQ(configured.error(), (Logic::CommandError{"MarketData", std::string(*entry.Error)})) << entry.Name;
      EXPECT_FALSE(owner->HasHostedResourceUpdater()) << entry.Name;
      EXPECT_EQ(owner->ResourceProvider(), first) << entry.Name;
    } else {
      ASSERT_TRUE(configured) << entry.Name;
      ASSERT_TRUE(owner->HasHostedResourceUpdater());
      EXPECT_EQ(owner->Updater()->CacheFolder, Cache());
      EXPECT_EQ(owner->Updater()->Runtime, &runtime_);
      // The icon owner now asks the mirror first, through a copy of the
      // updater that shares its update state.
      const auto& icons = owner->ResourceProvider();
      ASSERT_NE(icons, first);
      ASSERT_TRUE(icons->Provider);
      EXPECT_EQ(icons->Provider->CacheFolder, Cache());
      // The permit must stay alive through the next check. With it held on the owner's updater,
      // the copy inside the icon owner cannot take its own, which shows that both use one lock.
      const auto held = owner->Updater()->Lock.TryAcquire();
      ASSERT_TRUE(held);
      EXPECT_FALSE(icons->Provider->Lock.TryAcquire());
    }
  }
}

TEST_F(MarketRefreshTest, AnActiveJobHoldsTheCloseAndAClosingOwnerRefusesANewOne) {
  auto& owner = MakeOwner();
  ASSERT_TRUE(owner->RegisterActiveJob());
  EXPECT_EQ(owner->ActiveJobs(), 1u);
  owner->BeginClosing();
  // Cancelling region jobs does not end a job registered this way. It stays counted, and the owner
  // not idle, until EndActiveJob is called.
  owner->CancelRegionJobs();
  EXPECT_FALSE(owner->IsIdle());
  const Logic::Expected<void> refused = owner->RegisterActiveJob();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Logic::CommandError{"MarketData", "Application is closing."}));
  // A refused registration is not counted, so its caller must not call EndActiveJob; only a
  // successful one needs that pairing.
  EXPECT_EQ(owner->ActiveJobs(), 1u);
  // Nor may the owner reopen while the job runs.
  owner->ResetMarketCancellation();
  EXPECT_TRUE(owner->IsClosing());
  owner->EndActiveJob();
  EXPECT_TRUE(owner->IsIdle());
}

TEST_F(MarketRefreshTest, AWarningIsPublishedWithTheSameRevisionAndTheNextRequestEmptiesThem) {
  auto& owner = MakeOwner();
  owner->AddRegionWarning("JP", "Consumable save stopped.");
  const MarketStatus warned = owner->ReadMarketStatus("JP");
  EXPECT_EQ(warned.Revision, "0");
  EXPECT_EQ(warned.Warnings, std::vector<std::string>{"Consumable save stopped."});
  EXPECT_EQ(recorder_->Statuses("JP"), std::vector<MarketStatus>{warned});
  // The reverse of a warning: the revision advances from 0 to 1 and a catalogue event is raised,
  // but no status is published, so the recorder still holds one.
  owner->BumpRegionRevision("JP");
  EXPECT_EQ(owner->ReadMarketStatus("JP").Revision, "1");
  EXPECT_EQ(recorder_->Statuses("JP").size(), 1u);
  EXPECT_EQ(recorder_->CatalogueEvents(), (std::vector<std::pair<std::string, std::string>>{{"JP", "1"}}));
  const auto requested = owner->RequestRegionalRefresh("JP");
  ASSERT_TRUE(requested);
  EXPECT_TRUE(requested->Warnings.empty());
  // The request continues from the bumped revision, 1 to 2, instead of starting again at 1.
  EXPECT_EQ(requested->Revision, "2");
}

// ---- The regional price job ----

class RegionalRefreshTest : public RefreshFixture {
 protected:
  // The recorder belongs to the base fixture, so the base setup runs before it is pointed at the
  // log.
  void SetUp() override {
    RefreshFixture::SetUp();
    recorder_->WriteTo(log_);
  }
  // Gives each log entry as "Level Message", so a test can compare severity and text together.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.SnapshotActivityLog()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }
  ActivityLog::ActivityLog log_{nullptr};
};

TEST_F(RegionalRefreshTest, ACancelDuringTheDownloadEndsCancelled) {
  server_.Script(EuUrl(), Answer{.HoldHead = true});
  auto& owner = MakeOwner();
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  ASSERT_TRUE(server_.WaitForHeld(1));
  ASSERT_TRUE(owner->CancelRegionalRefresh("EU"));
  const auto cancelled = recorder_->WaitForPhase("EU", AssetPhase::Cancelled);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Message, "Refresh cancelled. Previous usable caches retained.");
  // The revision goes from 1 for Downloading straight to 2 for Cancelled, so no Saving phase came
  // between them.
  EXPECT_EQ(cancelled->Revision, "2");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Info Downloading item prices for EU.",
                                                  "Warning Item price download cancelled."}));
}

TEST_F(RegionalRefreshTest, ACancelWhileParsingLeavesTheCacheUntouched) {
  const auto before = RefreshHarness::FileBytes(EuCacheFile());
  RefreshOptions options = Options();
  std::weak_ptr<RefreshOwner> weak;
  // The hook has to exist before the owner does, so it captures the weak pointer by reference and
  // sees the value assigned after MakeOwner. Being weak, it does not keep the owner alive through
  // the owner's own options.
  options.AfterParse = [&weak] {
    if (auto owner = weak.lock()) owner->CancelRegionalRefresh("EU").value();
  };
  auto& owner = MakeOwner(std::move(options));
  weak = owner;
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto cancelled = recorder_->WaitForPhase("EU", AssetPhase::Cancelled);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Message, "Refresh cancelled before save. Previous usable caches retained.");
  // Comparing the raw bytes shows that the file was not rewritten, even with equal content in
  // another form.
  EXPECT_EQ(RefreshHarness::FileBytes(EuCacheFile()), before);
}

TEST_F(RegionalRefreshTest, ACancelAfterSavingBeganChangesNothing) {
  auto& owner = MakeOwner();
  std::weak_ptr<RefreshOwner> weak = owner;
  // Cancels from inside the Saving notification, the earliest moment at which saving has been
  // announced. The call itself succeeds, but the refresh still runs on to Complete.
  recorder_->OnStatus([weak](const MarketStatus& status) {
    if (status.Phase != AssetPhase::Saving) return;
    if (auto held = weak.lock()) held->CancelRegionalRefresh("EU").value();
  });
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto complete = recorder_->WaitForPhase("EU", AssetPhase::Complete);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Message, "Regional prices refreshed.");
}

TEST_F(RegionalRefreshTest, FailedDownloadsKeepTheCacheAndSayWhy) {
  struct Case {
    Answer Reply;
    std::string Message;
  };
  std::string body(100, ' ');
  const std::vector<Case> cases = {
      {Answer{.Status = 429}, "Source returned HTTP 429."},
      {Answer{.Status = 503}, "Source returned HTTP 503."},
      {Answer{.Body = body, .DeclaredLength = body.size() + 50}, "Metadata response interrupted."},
      {Answer{.Body = "{\"drops\":"}, "Invalid or oversized loot response."},
  };
  const auto before = RefreshHarness::FileBytes(EuCacheFile());
  auto& owner = MakeOwner();
  for (const Case& failing : cases) {
    server_.Script(EuUrl(), failing.Reply);
    // The recorder keeps statuses from earlier cases, whose last one is already Failed. Asking for
    // at least two new entries, Downloading and then the failure, keeps the wait from matching the
    // previous case.
    const std::size_t seen = recorder_->Statuses("EU").size();
    ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
    ASSERT_TRUE(recorder_->WaitFor([&] {
      const auto statuses = recorder_->Statuses("EU");
      return statuses.size() > seen + 1 && statuses.back().Phase == AssetPhase::Failed;
    })) << failing.Message;
    const MarketStatus failed = recorder_->Statuses("EU").back();
    EXPECT_EQ(failed.Message, failing.Message + " Previous usable caches retained.");
    EXPECT_EQ(RefreshHarness::FileBytes(EuCacheFile()), before);
  }
  const auto lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Error Couldn't update item prices for EU. Source returned HTTP 429. Your saved prices are unchanged."),
            lines.end());
}

TEST_F(RegionalRefreshTest, AnAnswerOfExactlyTheLimitIsParsedAndOneByteMoreIsNot) {
  const std::string page = BuiltInWorldSite::BuiltInWorldSite().AnswerFor(EuUrl())->Body;
  ASSERT_LT(page.size(), kRegionalByteLimit);
  // Trailing spaces do not change what the page parses to, so the body can be padded to exactly
  // the limit and still be a valid answer.
  std::string exact = page + std::string(kRegionalByteLimit - page.size(), ' ');
  auto& owner = MakeOwner();
  server_.Script(EuUrl(), Answer{.Body = exact, .PieceBytes = 1 << 20});
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  ASSERT_TRUE(recorder_->WaitForPhase("EU", AssetPhase::Complete));
  // One space more is the only difference from the answer that was just accepted, so the failure
  // can come from the size alone.
  server_.Script(EuUrl(), Answer{.Body = exact + " ", .PieceBytes = 1 << 20});
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto failed = recorder_->WaitForPhase("EU", AssetPhase::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message, "Source response exceeds its size limit. Previous usable caches retained.");
  // Parsed once: the second answer never reached the Saving phase.
  std::size_t saving = 0;
  for (const MarketStatus& status : recorder_->Statuses("EU")) saving += status.Phase == AssetPhase::Saving;
  EXPECT_EQ(saving, 1u);
}

TEST_F(RegionalRefreshTest, ATrackerThatCannotTakeThePricesLeavesTheNewFileInPlace) {
  // Makes the tracker refuse the prices, which happens after the file has been saved. The message
  // therefore has a different ending from a failed download, where the previous cache is retained.
  tracker_->MarketError = Logic::CommandError{"Busy", "Catalogue reload unavailable."};
  auto& owner = MakeOwner();
  ASSERT_TRUE(owner->RequestRegionalRefresh("EU"));
  const auto failed = recorder_->WaitForPhase("EU", AssetPhase::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message, "Catalogue reload unavailable. New prices were saved but not yet applied.");
  const auto saved = Tracking::MarketData::LoadRegionalCache(Cache(), "EU");
  ASSERT_TRUE(saved);
  // The new time in the file shows that the save is not rolled back when the tracker refuses.
  EXPECT_EQ(saved->UpdatedAt, RefreshTime(*clock_));
  EXPECT_TRUE(recorder_->CatalogueEvents().empty());
  const auto lines = LogLines();
  EXPECT_EQ(lines.back(),
            "Error Couldn't update item prices for EU. Catalogue reload unavailable. New prices were saved but not yet applied.");
}

TEST(RefreshTimeTest, TheRefreshTimeIsUtcWithTheShortestExactFraction) {
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds SubSecond;
    std::string Expected;
  };
  // The fraction is left out at zero and otherwise grows in groups of three digits: 250,000,000 ns
  // gives .250 and not .25, 250,125,000 ns needs six digits, and 7 ns needs all nine.
  const std::vector<Case> cases = {{nanoseconds(0), "2025-07-01T12:00:00+00:00"},
                                   {nanoseconds(250'000'000), "2025-07-01T12:00:00.250+00:00"},
                                   {nanoseconds(250'125'000), "2025-07-01T12:00:00.250125+00:00"},
                                   {nanoseconds(7), "2025-07-01T12:00:00.000000007+00:00"}};
  const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2025} / 7 / 1} + 12h};
  for (const Case& entry : cases) {
    const Platform::Runtime::FakeClock clock(std::chrono::steady_clock::now(),
                                             std::chrono::time_point_cast<Platform::Runtime::WallTime::duration>(noon + entry.SubSecond));
    EXPECT_EQ(RefreshTime(clock), entry.Expected);
  }
}

TEST(AdvanceRevisionTest, RevisionsAdvanceByOneAndStopAtTheLargestValue) {
  EXPECT_EQ(AdvanceRevision("0"), "1");
  EXPECT_EQ(AdvanceRevision("41"), "42");
  // The largest value is returned unchanged instead of wrapping round to 0, which would make a
  // newer status look older.
  EXPECT_EQ(AdvanceRevision(kMaxRevisionText), kMaxRevisionText);
  // Text with leading zeros is not read as 7; like the empty text below, it counts as 0 and so
  // advances to 1.
  EXPECT_EQ(AdvanceRevision("007"), "1");
  EXPECT_EQ(AdvanceRevision(""), "1");
}

}  // namespace
}  // namespace Desktop::MarketRefresh
