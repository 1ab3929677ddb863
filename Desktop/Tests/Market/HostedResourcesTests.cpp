// HostedResourcesTests: the regional refresh job and its hosted-resource
// update against the local resource host: manifest outcomes, the resource
// set, snapshot staging into the live caches, cancellation, the lock shared
// by two regions, and what the owner is told.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/HostedResources.hpp"
#include "Desktop/Source/Market/SnapshotStaging.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Desktop::HostedResources {
namespace {

namespace fs = std::filesystem;
namespace Docs = Tracking::ResourceDocuments;
using namespace std::chrono_literals;
using HostedHarness::ResourceUrl;
using HostedHarness::HostedRig;
using LocalSourceServer::Answer;
using Platform::Channels::MakeWatch;
using Platform::TestFolder::TestFolder;
using Tracking::PriceRecords::MarketCandidate;

using JobResult = Logic::Expected<void, RefreshFailure>;

// The suffix shows CacheWritten, which sets a failure that left the cache files alone apart from
// one that came after new prices were saved.
std::string Outcome(const JobResult& result) {
  if (result) return "ok";
  return result.error().Error.Code + " " + result.error().Error.Message + (result.error().CacheWritten ? " [written]" : "");
}

// What the refresh owner was told, in order.
struct FakeOwner {
  // Taken by Add and Seen, as hooks run inside jobs on the rig's runtime. Tests clear Events
  // directly only between jobs, when no hook is running.
  std::mutex Mutex;
  std::vector<std::string> Events;  // Guarded by Mutex.
  // The answers the two notify hooks give. They are read when a hook runs, so a test sets them
  // before it starts the job.
  Logic::Expected<bool> MarketReply = true;
  Logic::Expected<bool> BuffReply = true;

  void Add(std::string event) {
    std::lock_guard lock(Mutex);
    Events.push_back(std::move(event));
  }
  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<std::string> Seen() {
    std::lock_guard lock(Mutex);
    return Events;
  }
};

// Builds hooks that record each call in order. They share ownership of the owner but only point to
// the rig's runtime, so the rig must outlive the job. Without an updater the field stays unset,
// which turns the hosted update off.
RegionalRefreshHooks Hooks(HostedRig& rig, std::shared_ptr<FakeOwner> owner, bool with_updater = true) {
  RegionalRefreshHooks hooks;
  if (with_updater) hooks.Updater = rig.Updater();
  hooks.CacheFolder = rig.Cache();
  hooks.Runtime = &rig.Runtime();
  hooks.Clock = rig.Clock();
  hooks.AddRegionWarning = [owner](std::string text) { owner->Add("warning: " + text); };
  hooks.SetRegionUpdating = [owner](std::string message, const MarketCandidate& candidate) {
    owner->Add("Updating: " + message + " " + candidate.UpdatedAt);
  };
  hooks.StartRegionDownload = [owner] { owner->Add("consumable refresh"); };
  hooks.BumpRegionRevision = [owner] { owner->Add("revision"); };
  // A coroutine lambda reaches its captures through the closure, so the hook must stay alive until
  // the task it returned has finished. The same holds for the two notify hooks below.
  hooks.RunRegionalPriceRefresh = [owner](CancelReceiver) -> Task<JobResult> {
    owner->Add("price service");
    co_return JobResult{};
  };
  hooks.NotifyMarketPricesChanged = [owner]() -> Task<Logic::Expected<bool>> {
    owner->Add("market prices changed");
    co_return owner->MarketReply;
  };
  hooks.NotifyBuffPricesChanged = [owner]() -> Task<Logic::Expected<bool>> {
    owner->Add("buff prices changed");
    co_return owner->BuffReply;
  };
  return hooks;
}

std::string ReadEmbeddedMarket(std::string_view region) {
  return std::string(Tracking::EmbeddedSnapshots::EmbeddedSnapshotBytes(region)->Market);
}

// Puts the embedded bytes where a cache file belongs and loads them with the regular reader, so
// tests compare with what the program itself would read, not with a second parser.
MarketCandidate BuiltInMarket(std::string_view region) {
  TestFolder folder;
  fs::create_directories(folder / "market-data");
  TestFolder::WriteFile(folder / "market-data" / (std::string(region) + ".qxdata"), ReadEmbeddedMarket(region));
  return *Tracking::MarketData::LoadRegionalCache(folder.Path(), region);
}

// The bytes of a cache file holding `candidate`, as the host would publish them.
std::string MarketBytes(const MarketCandidate& candidate) {
  // A folder of its own keeps this write out of the rig's live cache, where it would count as an
  // existing snapshot.
  TestFolder folder;
  EXPECT_TRUE(Tracking::MarketData::SaveRegionalCache(folder.Path(), candidate));
  return TestFolder::ReadFile(folder / "market-data" / (candidate.Region + ".qxdata"));
}

// Moves a timestamp forward by less than the usual whole second, carrying over when needed: a
// fraction of 999,999,500 ns plus 1 us makes 1,000,000,500, so the seconds go up by one and 500 ns
// remain. The sum of fraction and step must not be negative, as the remainder is stored unsigned.
std::string Later(std::string_view stamp, std::chrono::nanoseconds by) {
  const auto time = *Tracking::Rfc3339::ParseRfc3339(stamp);
  const auto total = std::chrono::nanoseconds(time.Nanoseconds) + by;
  return *Tracking::Rfc3339::FormatRfc3339Utc(time.UnixSeconds + total.count() / 1'000'000'000,
                                              static_cast<std::uint32_t>(total.count() % 1'000'000'000),
                                              Tracking::Rfc3339::FractionDigits::Adaptive);
}

class HostedResourcesTest : public ::testing::Test {
 protected:
  // Runs one whole job with a cancel that is not set. The hooks are new for each call but the
  // owner is shared, so events of successive jobs add up unless a test clears them.
  JobResult Job(std::string region = "EU", bool with_updater = true) {
    auto cancel = MakeWatch(false);
    return rig_.Run(RunRegionalRefreshJob(std::move(region), Hooks(rig_, owner_, with_updater), cancel.second));
  }
  // Publishes `manifest` in place of the built-in world's (a new entity tag).
  void Publish(const Docs::Manifest& manifest) {
    // The tag is cut from the body's hash, so a changed manifest gets a different tag. Publishing
    // does not make a check due: after an earlier job, MakeDue is needed as well.
    const std::string body = Docs::ManifestText(manifest);
    rig_.Server().Script(ResourceUrl(MarketHttp::kManifestPath),
                         Answer{.Headers = {{"ETag", "\"" + Platform::Sha256::Sha256Hex(body).substr(0, 12) + "\""}},
                                .Body = body});
  }
  // Hosts `bytes` as the region's market snapshot of a manifest based on the built-in one.
  Docs::Manifest WithMarketSnapshot(std::string_view region, const std::string& bytes) {
    // Size and hash are taken from the bytes given, so even unsuitable content passes the download
    // check and reaches the snapshot reader. The manifest is only returned; the caller must still
    // publish it.
    Docs::Manifest manifest = site_.Manifest();
    Docs::FileEntry entry{.Size = bytes.size(), .Sha256 = Platform::Sha256::Sha256Hex(bytes)};
    // The hash is part of the path, so two versions of one region's snapshot get separate scripts
    // on the server.
    entry.Url = "/Dravel/Snapshots/" + entry.Sha256 + "/" + std::string(region) + ".qxdata";
    rig_.Server().Script(ResourceUrl(entry.Url), Answer{.Body = bytes});
    manifest.MarketSnapshots[std::string(region)] = entry;
    return manifest;
  }
  // Zero lies in the past for the rig's clock, so the next job asks for the manifest again.
  void MakeDue() {
    State state = rig_.StateNow();
    state.NextCheck = 0;
    rig_.SetState(state);
  }
  fs::path LiveMarket(std::string_view region = "EU") const {
    return rig_.Cache() / "market-data" / (std::string(region) + ".qxdata");
  }
  // Matches the text anywhere in the address, not only at its start, and keeps repeats, so the
  // size of the result is a count of requests.
  std::vector<std::string> Paths(std::string_view prefix) {
    std::vector<std::string> urls;
    for (const auto& url : rig_.Server().RequestedUrls())
      if (url.find(prefix) != std::string::npos) urls.push_back(url);
    return urls;
  }

  HostedRig rig_;
  BuiltInWorldSite::BuiltInWorldSite site_;
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
};

// A check not yet due combined with no stored manifest leaves the job nothing to work from. It
// must fail before any hook runs, and the price service is not used as a way out.
TEST_F(HostedResourcesTest, WithoutAManifestTheJobFailsAndNoPricesAreFetched) {
  State state;
  // 60 s ahead is within the one-day range, so the schedule is believed and no request goes out.
  state.NextCheck = rig_.Now() + 60;
  Platform::TestFolder::TestFolder::WriteFile(rig_.UpdateStateFile(), *EncodeUpdateState(state));
  EXPECT_EQ(Outcome(Job()),
            "HostedResources No hosted manifest available; bundled and cached resources retained.");
  EXPECT_TRUE(owner_->Seen().empty());
  EXPECT_TRUE(rig_.Server().Requests().empty());
}

// With no updater there is no hosted step to fail or warn, and the job's result is simply that of
// the price service.
TEST_F(HostedResourcesTest, WithoutAnUpdaterThePriceServiceDecides) {
  EXPECT_EQ(Outcome(Job("EU", false)), "ok");
  EXPECT_EQ(owner_->Seen(), std::vector<std::string>{"price service"});
  EXPECT_TRUE(rig_.Server().Requests().empty());
}

TEST_F(HostedResourcesTest, AFirstRunStagesBothSnapshotsAndSelectsTheSet) {
  EXPECT_EQ(Outcome(Job()), "ok");
  const MarketCandidate eu = BuiltInMarket("EU");
  // The order matters: the warnings and the phase come first, then for each kind the notification
  // followed by its revision. The price service is absent, because the hosted prices were usable.
  EXPECT_EQ(owner_->Seen(), (std::vector<std::string>{
                                std::string("warning: ") + std::string(kActivatedWarning),
                                "warning: Using prices dated " + eu.UpdatedAt +
                                    ". A recent hosted snapshot is not yet available.",
                                "Updating: Using verified hosted/cached prices. " + eu.UpdatedAt,
                                "market prices changed", "revision", "buff prices changed", "revision"}));
  const State state = rig_.StateNow();
  // Installed maps a kind and region to the hash of the snapshot taken, which is how a later job
  // can tell that the manifest offers nothing new.
  EXPECT_EQ(state.Installed.at("market-data/EU"), site_.Manifest().MarketSnapshots.at("EU").Sha256);
  EXPECT_EQ(state.Installed.at("buff-market/EU"), site_.Manifest().BuffMarketSnapshots.at("EU").Sha256);
  EXPECT_TRUE(fs::exists(LiveMarket()));
}

TEST_F(HostedResourcesTest, WhenEverythingIsCurrentOnlyTheUpdateStateIsWritten) {
  ASSERT_EQ(Outcome(Job()), "ok");
  // Drops the first job's events, so the count below belongs to the second job alone.
  owner_->Events.clear();
  const auto market_time = fs::last_write_time(LiveMarket());
  const auto selection =
      fs::last_write_time(Tracking::ResourceCache::RuntimeResourceCacheDirectory(rig_.Cache()) / "Current.json");
  const std::size_t requests = rig_.Server().Requests().size();
  const auto state_time = fs::last_write_time(rig_.UpdateStateFile());
  // Two seconds do not bring the next manifest check due, so the second job works from the saved
  // state.
  rig_.Clock()->Advance(2s);
  EXPECT_EQ(Outcome(Job()), "ok");
  EXPECT_EQ(rig_.Server().Requests().size(), requests);  // No check due, nothing downloaded.
  EXPECT_EQ(fs::last_write_time(LiveMarket()), market_time);
  EXPECT_EQ(fs::last_write_time(Tracking::ResourceCache::RuntimeResourceCacheDirectory(rig_.Cache()) / "Current.json"),
            selection);
  EXPECT_NE(fs::last_write_time(rig_.UpdateStateFile()), state_time);
  const auto seen = owner_->Seen();
  ASSERT_EQ(seen.size(), 2u);  // The stale-prices warning and the phase; nobody notified.
  // The 46 characters are the fixed text up to the full stop; the snapshot's date follows and is
  // left out.
  EXPECT_EQ(seen[1].substr(0, 46), "Updating: Using verified hosted/cached prices.");
}

// With neither snapshot offered and an empty cache there are no hosted prices to use, so the job
// goes on to the consumable refresh and the price service. The missing-region warnings come before
// the one about activation.
TEST_F(HostedResourcesTest, ARegionMissingFromTheManifestIsWarnedAbout) {
  Docs::Manifest manifest = site_.Manifest();
  manifest.MarketSnapshots.erase("EU");
  manifest.BuffMarketSnapshots.erase("EU");
  Publish(manifest);
  EXPECT_EQ(Outcome(Job()), "ok");
  EXPECT_EQ(owner_->Seen(), (std::vector<std::string>{
                                "warning: No hosted market snapshot for EU; existing data retained.",
                                "warning: No hosted buff snapshot for EU; existing data retained.",
                                std::string("warning: ") + std::string(kActivatedWarning), "consumable refresh",
                                "price service"}));
}

TEST(StalePrices, ADayOldSnapshotIsNamed) {
  // 1,800,000,000 is 2027-01-15T08:00:00Z, so the first timestamp is exactly 86,400 s old, and
  // that age already counts as stale.
  const auto now = Platform::Runtime::WallTime(std::chrono::seconds(1'800'000'000));
  EXPECT_EQ(StalePricesWarning("2027-01-14T08:00:00Z", now),
            "Using prices dated 2027-01-14T08:00:00Z. A recent hosted snapshot is not yet available.");
  EXPECT_EQ(StalePricesWarning("2027-01-14T08:00:01Z", now), std::nullopt);             // 86,399 s.
  // The age is 86,400 + 0.499 - 0.5 = 86,399.999 s, still short of a full day.
  EXPECT_EQ(StalePricesWarning("2027-01-14T08:00:00.5Z", now + 499ms), std::nullopt);  // Not yet whole.
  EXPECT_NE(StalePricesWarning("2027-01-14T09:00:00+01:00", now), std::nullopt);       // Same instant.
  // Text that is not a timestamp has no age, and gives no warning rather than an error.
  EXPECT_EQ(StalePricesWarning("yesterday", now), std::nullopt);
}

// A hosted snapshot must be strictly newer than the live one to replace it. An equal one is still
// recorded as installed, or it would look new to each later job.
TEST_F(HostedResourcesTest, OnlyANewerHostedMarketSnapshotIsWritten) {
  MarketCandidate live = BuiltInMarket("EU");
  ASSERT_TRUE(Tracking::MarketData::SaveRegionalCache(rig_.Cache(), live));
  const std::string live_bytes = TestFolder::ReadFile(LiveMarket());

  // As new as the live one: recorded as installed, nothing written or notified.
  const Docs::Manifest as_new = WithMarketSnapshot("EU", MarketBytes(live));
  Publish(as_new);
  EXPECT_EQ(Outcome(Job()), "ok");
  // Bytes are compared, not dates, since a rewrite with the same date would otherwise go
  // unnoticed.
  EXPECT_EQ(TestFolder::ReadFile(LiveMarket()), live_bytes);
  EXPECT_EQ(rig_.StateNow().Installed.at("market-data/EU"), as_new.MarketSnapshots.at("EU").Sha256);
  for (const auto& event : owner_->Seen()) EXPECT_NE(event, "market prices changed");

  // One microsecond newer: written, and the tracker is told.
  owner_->Events.clear();
  MarketCandidate newer = live;
  newer.UpdatedAt = Later(live.UpdatedAt, 1us);
  const Docs::Manifest later = WithMarketSnapshot("EU", MarketBytes(newer));
  Publish(later);
  // The first job moved the next check on, so without this the newly published manifest would not
  // be fetched.
  MakeDue();
  EXPECT_EQ(Outcome(Job()), "ok");
  EXPECT_EQ(Tracking::MarketData::LoadRegionalCache(rig_.Cache(), "EU")->UpdatedAt, newer.UpdatedAt);
  const auto seen = owner_->Seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "market prices changed"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Updating: Using verified hosted/cached prices. " + newer.UpdatedAt),
            seen.end());
}

// Staging compares with the usability test's read of the live market cache
// only while the live file still holds those very bytes.
TEST(SnapshotStagingTest, TakesTheEarlierLiveReadOnlyForTheSameBytes) {
  TestFolder cache;
  const MarketCandidate live = BuiltInMarket("EU");
  // Three versions one microsecond apart: live, then newer, which is the hosted one, then newest.
  // Whichever live version staging believes in decides whether the hosted bytes are written.
  MarketCandidate newer = live;
  newer.UpdatedAt = Later(live.UpdatedAt, 1us);
  MarketCandidate newest = live;
  newest.UpdatedAt = Later(live.UpdatedAt, 2us);
  const std::string hosted = MarketBytes(newer);
  const fs::path file = Tracking::MarketData::RegionalCachePath(cache.Path(), "EU");
  auto cancel = MakeWatch(false);
  // The read is taken by value because staging updates the one it is pointed to. The caller's copy
  // stays as it was and can be used again.
  const auto stage = [&](LiveMarketRead earlier) {
    return StageRegionalSnapshots("EU", hosted, cache.Path(), cancel.second, SnapshotKind::Market, &earlier);
  };

  ASSERT_TRUE(Tracking::MarketData::SaveRegionalCache(cache.Path(), live));
  const LiveMarketRead older = ReadLiveMarket(cache.Path(), "EU");
  ASSERT_TRUE(older.Candidate);
  EXPECT_EQ(*older.Candidate, live);
  EXPECT_EQ(older.Packed, TestFolder::ReadFile(file));

  // Replaced meanwhile by a newer file: read afresh, the hosted snapshot is older and stays out.
  ASSERT_TRUE(Tracking::MarketData::SaveRegionalCache(cache.Path(), newest));
  const std::string newest_bytes = TestFolder::ReadFile(file);
  // Had the outdated read been believed, the hosted snapshot would have seemed 1 us newer than the
  // live one and replaced a file that is in fact 1 us ahead of it.
  EXPECT_EQ(stage(older), false);
  EXPECT_EQ(TestFolder::ReadFile(file), newest_bytes);

  // The same bytes: the earlier read stands for them (here one that says newest, so nothing is written).
  ASSERT_TRUE(Tracking::MarketData::SaveRegionalCache(cache.Path(), live));
  const std::string live_bytes = TestFolder::ReadFile(file);
  // The pairing is false on purpose: the file's real bytes with a candidate 2 us ahead. A fresh
  // read would find the older one and write, so a result of false shows that the earlier read was
  // used.
  EXPECT_EQ(stage(LiveMarketRead{.Packed = live_bytes, .Candidate = newest}), false);
  EXPECT_EQ(TestFolder::ReadFile(file), live_bytes);

  // Gone meanwhile: no live snapshot, whatever the earlier read found. The
  // read is left holding the file as written and what it reads as.
  fs::remove(file);
  // A copy that is passed by address directly, so that the changes staging makes to it can be
  // examined.
  LiveMarketRead after = older;
  EXPECT_EQ(StageRegionalSnapshots("EU", hosted, cache.Path(), cancel.second, SnapshotKind::Market, &after), true);
  EXPECT_EQ(after.Packed, TestFolder::ReadFile(file));
  EXPECT_EQ(after.Candidate, *Tracking::MarketData::LoadRegionalCache(cache.Path(), "EU"));
  EXPECT_EQ(after.Candidate->UpdatedAt, newer.UpdatedAt);
}

// The NA bytes are hosted under EU with a matching size and hash, so the download succeeds and it
// is the reader that turns them down. The job still ends well, with no file written and nothing
// recorded as installed.
TEST_F(HostedResourcesTest, ASnapshotOfAnotherRegionIsAWarningAndWritesNothing) {
  const Docs::Manifest manifest = WithMarketSnapshot("EU", ReadEmbeddedMarket("NA"));
  Publish(manifest);
  EXPECT_EQ(Outcome(Job()), "ok");
  EXPECT_FALSE(fs::exists(LiveMarket()));
  EXPECT_FALSE(rig_.StateNow().Installed.contains("market-data/EU"));
  const auto seen = owner_->Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[1].substr(0, 9), "warning: ");  // After the activation warning: the reader's region failure.
}

// The snapshot is on disk before the owner is notified, so a failed notification has to report
// both the error and the saved prices.
TEST_F(HostedResourcesTest, ANotificationFailureAfterAWriteSaysThePricesWereSaved) {
  owner_->MarketReply = Logic::Fail("Busy", "Catalogue reload unavailable.");
  EXPECT_EQ(Outcome(Job()), "Busy Catalogue reload unavailable. [written]");
  // The market step must succeed this time, or the job would end before the buff notification is
  // asked for.
  owner_->MarketReply = true;
  owner_->BuffReply = Logic::Fail("WorkerStopped", "Backend stopped.");
  MakeDue();
  // Read after MakeDue, so the cleared schedule is part of the state that is put back below.
  State state = rig_.StateNow();
  // Forgetting the installed hashes and removing both files makes both snapshots new again.
  // Otherwise nothing would be written and no notification sent.
  state.Installed.clear();
  fs::remove(LiveMarket());
  fs::remove(rig_.Cache() / "buff-market" / "EU.qxdata");
  rig_.SetState(state);
  EXPECT_EQ(Outcome(Job()), "WorkerStopped Backend stopped. [written]");
}

TEST_F(HostedResourcesTest, ACancelMidDownloadEndsTheJobWithoutTheFinalSave) {
  const std::string url = ResourceUrl(site_.Manifest().MarketSnapshots.at("EU").Url);
  // The server stops partway through the body, so the cancel falls inside the snapshot download,
  // after the manifest has been handled.
  rig_.Server().Script(url, Answer{.Body = ReadEmbeddedMarket("EU"), .PieceBytes = 10, .HoldAfter = 10});
  auto cancel = MakeWatch(false);
  auto slot = std::make_shared<std::optional<JobResult>>();
  // Everything the coroutine needs is passed as a parameter, since the closure is a temporary that
  // does not live as long as the task.
  auto task = rig_.Runtime().Spawn([](RegionalRefreshHooks hooks, CancelReceiver cancel,
                                      std::shared_ptr<std::optional<JobResult>> slot) -> Task<void> {
    *slot = co_await RunRegionalRefreshJob("EU", std::move(hooks), std::move(cancel));
  }(Hooks(rig_, owner_), cancel.second, slot));
  ASSERT_TRUE(rig_.Server().WaitForHeld(1));
  cancel.first.Set(true);
  rig_.Run(task.Join());
  // Released only after the join, so the rest of the body cannot have had a part in the outcome.
  rig_.Server().Release();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(Outcome(**slot), "Cancelled Refresh cancelled.");
  EXPECT_TRUE(owner_->Seen().empty());
  // Saved along the way: the schedule and the retry entry; not the job's own save.
  const std::string saved = TestFolder::ReadFile(rig_.UpdateStateFile());
  // The installed entry is written by the job's last save, so its absence shows that the save did
  // not take place.
  EXPECT_EQ(saved.find("market-data/EU"), std::string::npos);
  EXPECT_NE(saved.find(site_.Manifest().MarketSnapshots.at("EU").Url), std::string::npos);
}

TEST_F(HostedResourcesTest, ACancelJustAfterANewerSnapshotWasWrittenSaysSo) {
  auto [sender, receiver] = MakeWatch(false);
  // Shared so that the seam and any copies of it set the same watch, the one whose receiver the
  // job is given.
  auto shared_sender = std::make_shared<Platform::Channels::WatchSender<bool>>(std::move(sender));
  HostedSeams seams = rig_.Updater().Seams;
  seams.StageSnapshots = [shared_sender](std::string_view region, std::string_view bytes, const fs::path& cache,
                                         CancelReceiver cancel, SnapshotKind kind) {
    auto staged = StageRegionalSnapshots(region, bytes, cache, std::move(cancel), kind);
    // Set after the real staging has returned, so the file is already in place when the job next
    // looks at its cancel.
    shared_sender->Set(true);
    return staged;
  };
  // Put back before Hooks takes the updater for the job.
  rig_.Updater().Seams = seams;
  const JobResult result = rig_.Run(RunRegionalRefreshJob("EU", Hooks(rig_, owner_), receiver));
  EXPECT_EQ(Outcome(result), "Cancelled Resource update cancelled. [written]");
  EXPECT_TRUE(fs::exists(LiveMarket()));
  // The file was replaced but its hash was not recorded, so the saved state does not claim a
  // snapshot whose job was cut short.
  EXPECT_FALSE(rig_.StateNow().Installed.contains("market-data/EU"));
}

TEST_F(HostedResourcesTest, TwoRegionsTakeTheLockInTurn) {
  // Holding the head of the manifest answer keeps the first job inside its request, and so in
  // possession of the lock, while the second is started.
  rig_.Server().Script(ResourceUrl(MarketHttp::kManifestPath),
                       Answer{.Body = Docs::ManifestText(site_.Manifest()), .HoldHead = true});
  auto cancel = MakeWatch(false);
  auto first = std::make_shared<std::optional<JobResult>>();
  auto second = std::make_shared<std::optional<JobResult>>();
  // Captures nothing, so one closure can start both tasks, each with its own region and slot in
  // its parameters.
  auto run = [](RegionalRefreshHooks hooks, std::string region, CancelReceiver cancel,
                std::shared_ptr<std::optional<JobResult>> slot) -> Task<void> {
    *slot = co_await RunRegionalRefreshJob(std::move(region), std::move(hooks), std::move(cancel));
  };
  auto eu = rig_.Runtime().Spawn(run(Hooks(rig_, owner_), "EU", cancel.second, first));
  ASSERT_TRUE(rig_.Server().WaitForHeld(1));
  auto na = rig_.Runtime().Spawn(run(Hooks(rig_, owner_), "NA", cancel.second, second));
  // The lock is refused to a third party too, which shows that it is really held and that the
  // second job is not merely slow.
  EXPECT_FALSE(rig_.Updater().Lock.TryAcquire().has_value());
  EXPECT_FALSE(na.IsFinished());
  rig_.Server().Release();
  rig_.Run(eu.Join());
  rig_.Run(na.Join());
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_EQ(Outcome(**first), "ok");
  EXPECT_EQ(Outcome(**second), "ok");
  EXPECT_EQ(Paths("Manifest.json").size(), 1u);  // The second found the first's saved manifest.
  // Both entries are in the one file: the second job read the state after the first had saved it,
  // and added to it. A state read before taking the lock would have overwritten the EU entry.
  const std::string saved = TestFolder::ReadFile(rig_.UpdateStateFile());
  EXPECT_NE(saved.find("market-data/EU"), std::string::npos);
  EXPECT_NE(saved.find("market-data/NA"), std::string::npos);
}

}  // namespace
}  // namespace Desktop::HostedResources
