// Setup: the start order of the shared services, the first activity lines,
// the missing capture worker and the fatal start failures, over the real
// tracking worker on a temporary data folder and the fake shell.

#include "Desktop/Source/Run/Setup.hpp"

#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/UiAssets.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Source/Market/UpdateState.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Catalogue/IconCache.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <typeindex>

namespace Desktop::Setup {
namespace {

namespace fs = std::filesystem;
using Services::SharedServices;
using SetupHarness::Environment;

// Lists the six services that are managed before the data folder is resolved. Tests compare it
// with ManagedOrder() as a vector, so position counts as much as presence. It is the head of the
// order in a full start and the whole order when no data folder can be found.
std::vector<std::type_index> WindowOwners() {
  return {typeid(WindowEffects::EffectOwner),   typeid(WindowReadiness::ReadinessOwner),
          typeid(WindowCommands::ReportPlacement), typeid(HudWindow::DragOwner),
          typeid(MusicCapture::MusicOwner),      typeid(CompanionWindow::CompanionOwner)};
}

// Keeps just the level and the message of each entry, so a test can compare lines with literals
// whatever else an entry carries.
std::vector<std::pair<std::string, std::string>> LevelsAndMessages(const std::vector<ActivityLog::ActivityEntry>& lines) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& line : lines) out.emplace_back(line.Level, line.Message);
  return out;
}

TEST(SetupTests, RegistersTheServicesInOrderAndWritesTheFirstLines) {
  SetupHarness::SetupHarness harness;
  // The text of this error ends up as the tail of the first log line, after "Offline regional
  // prices could not be prepared." The start reports it and carries on.
  harness.Inputs.SeedingFailure = Logic::NewCommandError("MarketData", "Invalid embedded regional snapshot.");
  const fs::path worker = harness.Folder / "Capture.exe";
  // A regular file has to stand at the located path: a folder of that name counts as a missing
  // worker, as the next test shows.
  Platform::TestFolder::TestFolder::WriteFile(worker, "#!/bin/sh\n");
  harness.Options.LocateCaptureWorker = [worker]() -> Logic::Expected<fs::path> { return worker; };
  ASSERT_TRUE(harness.Run());

  std::vector<std::type_index> expected = WindowOwners();
  // Each typeid is wrapped in type_index because a braced list copies its elements, and
  // std::type_info cannot be copied.
  for (std::type_index type :
       {std::type_index(typeid(UiAssets::AssetOwner)), std::type_index(typeid(ActivityLog::ActivityLog)),
        std::type_index(typeid(WindowPlacement::PlacementSet)), std::type_index(typeid(DataDirectoryState)),
        std::type_index(typeid(Tracking::Worker::TrackingWorker)),
        std::type_index(typeid(CaptureNetwork::CaptureNetworkOwner)),
        std::type_index(typeid(MarketRefresh::RefreshOwner))})
    expected.push_back(type);
  // Comparing whole vectors catches an extra, missing or swapped service. The six window owners
  // plus the seven types above give the 13 checked next.
  EXPECT_EQ(harness.Services->ManagedOrder(), expected);
  EXPECT_EQ(expected.size(), 13u);
  EXPECT_EQ(harness.Services->Get<DataDirectoryState>()->Path, harness.Folder / "data");
  const auto assets = harness.Services->Get<UiAssets::AssetOwner>();
  // The asset owner comes before DataDirectoryState in the order yet already holds a path below
  // the data folder, so that folder must be resolved before either is registered.
  EXPECT_EQ(assets->UserAssetsFolder, harness.Folder / "data" / "Assets");
  EXPECT_EQ(harness.Services->Get<CompanionWindow::CompanionOwner>()->State.Lock()->Value().Scale, 100);

  const auto lines = harness.Lines();
  // This has to stop the test when there are too few lines: resize(3) below would otherwise pad
  // the list with empty pairs. More than three is fine, since later steps may log too.
  ASSERT_GE(lines.size(), 3u);
  auto first = LevelsAndMessages(lines);
  first.resize(3);
  EXPECT_EQ(first, (std::vector<std::pair<std::string, std::string>>{
                       {"Error", "Offline regional prices could not be prepared. Invalid embedded regional snapshot."},
                       {"Info", "Dravel 0.3.10 started."},
                       {"Info", "Loading saved settings and sessions."}}));
  // Each line also went to the main window, in order.
  harness.Fake.RunPosted();
  std::vector<std::string> events;
  for (const auto& event : harness.Fake.Events)
    if (event.Event == "activity-log" && event.Label == "main") events.push_back(event.Payload);
  // Guards the index below. Event 1 is the second line of the log, "started", because the events
  // are expected in the order of the lines.
  ASSERT_GE(events.size(), 3u);
  EXPECT_NE(events[1].find(R"("Message":"Dravel 0.3.10 started.")"), std::string::npos) << events[1];
}

TEST(SetupTests, AMissingCaptureWorkerIsOneLineAndTheStartGoesOn) {
  struct Case {
    const char* Name;
    bool MakeFolder;
  };
  // Each case gets its own harness, so the counts start from an empty log and a fresh folder.
  for (const Case c : {Case{"absent", false}, Case{"a folder", true}}) {
    SetupHarness::SetupHarness harness;
    const fs::path worker = harness.Folder / "Capture.exe";
    if (c.MakeFolder) fs::create_directories(worker);
    harness.Options.LocateCaptureWorker = [worker]() -> Logic::Expected<fs::path> { return worker; };
    ASSERT_TRUE(harness.Run()) << c.Name;
    size_t missing = 0;
    size_t errors = 0;
    for (const auto& line : harness.Lines()) {
      // The comparison adds 0 or 1. Errors are counted apart from the message, so a second failure
      // of another kind would also show up.
      errors += line.Level == "Error";
      missing += line.Message == "Capture.exe wasn't found. Copy the full app folder to use tracking.";
    }
    EXPECT_EQ(missing, 1u) << c.Name;
    EXPECT_EQ(errors, 1u) << c.Name;
    // The capture network owner is registered even when there is no worker program for it to run.
    EXPECT_TRUE(harness.Services->Find<CaptureNetwork::CaptureNetworkOwner>()) << c.Name;
    // Being registered is not enough: a Read goes through the tracking worker and its reply is
    // awaited, which shows that the worker still serves commands after the error.
    const auto read = harness.Services->Runtime().BlockOn(
        harness.Services->Get<Tracking::Worker::TrackingWorker>()->SendTrackingCommand(Tracking::Requests::Read{}));
    EXPECT_TRUE(read) << c.Name;
  }
}

TEST(SetupTests, WithoutADataFolderTheStartStopsBeforeTheLog) {
  SetupHarness::SetupHarness harness;
  // With no variables at all, neither the explicit data directory nor a platform default can
  // supply a folder.
  harness.Options.Environment = Environment({});
  const auto setup = harness.Run();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().Text, R"(Validation("APPDATA unavailable; provide an explicit directory"))");
  // The failure falls between the window owners and the next group, so ActivityLog was never
  // registered. The reason can therefore be read only from the returned error, not from log lines.
  EXPECT_EQ(harness.Services->ManagedOrder(), WindowOwners());
}

TEST(SetupTests, AnUnreadablePositionIsOneLineAndTheOthersStay) {
  SetupHarness::SetupHarness harness;
  const fs::path data = harness.Folder / "data";
  fs::create_directories(data);
  // The empty set is built just to learn which file the setup will read for "spots". The bad bytes
  // must be in place before Run, which reads the positions.
  const auto empty = WindowPlacement::EmptyPlacementSet(data);
  Platform::TestFolder::TestFolder::WriteFile(empty.Find("spots")->Path, "not gzip");
  ASSERT_TRUE(harness.Run());
  size_t position_lines = 0;
  size_t errors = 0;
  for (const auto& line : harness.Lines()) {
    // rfind with position 0 tests for a prefix, since the message goes on with the cause of the
    // failure.
    position_lines += line.Message.rfind("Could not restore a window position; centering the window. ", 0) == 0;
    errors += line.Level == "Error";
  }
  EXPECT_EQ(position_lines, 1u);
  EXPECT_EQ(errors, 1u);  // The stand-in Capture.exe lies beside the test program.
  // All three entries remain, so the window whose file could not be read keeps its entry too and
  // is not dropped from the set.
  EXPECT_EQ(harness.Services->Get<WindowPlacement::PlacementSet>()->Entries.size(), 3u);
}

TEST(SetupTests, FoldersFollowTheEnvironment) {
  // The explicit directory is taken as it is, while the cache becomes its "Cache" subfolder: "/d"
  // gives "/d/Cache".
  const auto data = Environment({{"VENKTRACKER_DATA_DIRECTORY", "/d"}});
  EXPECT_EQ(*ResolveDataFolder(data), fs::path("/d"));
  EXPECT_EQ(*ResolveCacheFolder(data), fs::path("/d/Cache"));
  // The asset folder is used unchanged, even empty, and needs no data folder.
  EXPECT_EQ(*ResolveCacheFolder(Environment({{"VENKTRACKER_ASSET_DIRECTORY", ""}})), fs::path(""));
  // With no explicit directory, the data folder is built under HOME, and "Cache" is appended to
  // that in the same way.
  EXPECT_EQ(*ResolveCacheFolder(Environment({{"HOME", "/h"}})), fs::path("/h/.local/share/VenkTracker/Cache"));
  // With neither an asset directory nor a data folder to derive from, the cache folder is an error
  // and not an empty path.
  EXPECT_FALSE(ResolveCacheFolder(Environment({})));
}

TEST(SetupTests, TheCaptureStartHookWithoutAnOwnerDoesNothing) {
  auto services = std::make_shared<SharedServices>();
  StartCaptureHook(services, Tracking::CaptureRun::CaptureStartRequest{"run", "session", "eth0", 1});
  // The hook must not create or register the owner it fails to find, so the set is still empty
  // afterwards.
  EXPECT_TRUE(services->ManagedOrder().empty());
}

TEST(SetupTests, ASecondRegistrationKeepsTheFirst) {
  SharedServices services;
  auto first = std::make_shared<DataDirectoryState>(DataDirectoryState{"/first"});
  // Manage goes by type: the first object of a type is taken and returns true, a later one is
  // refused with false, even though its path differs.
  EXPECT_TRUE(services.Manage(first));
  EXPECT_FALSE(services.Manage(std::make_shared<DataDirectoryState>(DataDirectoryState{"/second"})));
  // This compares the shared pointers, so it checks that the very same object is kept and not
  // merely an equal one.
  EXPECT_EQ(services.Get<DataDirectoryState>(), first);
  EXPECT_FALSE(services.Find<WindowEffects::EffectOwner>());
}

TEST(SetupTests, AnHttpClientThatCannotBeBuiltStopsTheStartAndWritesNothingForIt) {
  SetupHarness::SetupHarness harness;
  harness.Options.BuildHttpClient = [] {
    // The Expected type is spelled out because the lambda's return type is deduced from this
    // expression, and a bare error would not give the type the option needs.
    return Logic::Expected<MarketHttp::MetadataHttpClient>(Logic::Unexpected(MarketHttp::ClientUnavailable()));
  };
  const auto setup = harness.Run();
  ASSERT_FALSE(setup);
  EXPECT_EQ(std::string(DesktopRun::kSetupFailedLead) + setup.error().Text,
            "Failed to setup app: error encountered during setup hook: Could not initialize metadata HTTP client.");
  // The cause travels only in the returned error. A log line for it would report the same failure
  // twice.
  for (const auto& line : harness.Lines()) EXPECT_EQ(line.Message.find("HTTP client"), std::string::npos) << line.Message;
  // What the earlier steps registered stays registered.
  EXPECT_TRUE(harness.Services->Find<Tracking::Worker::TrackingWorker>());
  EXPECT_TRUE(harness.Services->Find<CaptureNetwork::CaptureNetworkOwner>());
}

// The restored session's loot names items the bundle does not know; the task
// the setup starts looks one up on the local item database and caches it.
TEST(SetupTests, TheItemNameTaskStartsOnceTheWorkerIsRegisteredAndLooksUpTheLoot) {
  SetupHarness::SetupHarness harness;
  const fs::path data = harness.Folder / "data";
  const fs::path cache = harness.Folder / "cache";
  // The cache is set apart from the data folder, so the saved name is looked for under the asset
  // directory and not under "data/Cache".
  harness.Options.Environment = Environment(
      {{"VENKTRACKER_DATA_DIRECTORY", data.string()}, {"VENKTRACKER_ASSET_DIRECTORY", cache.string()}});
  Tracking::PreferenceRecords::TrackingPreferences preferences;
  // Both files are saved before Run because the start loads them: the preference asks for the
  // session to be kept, and the archive supplies the loot to look up.
  preferences.PersistentSession = true;
  ASSERT_TRUE(Tracking::PreferencesStore::SavePreferences({data, Tracking::StoreFiles::kPreferencesStoreLimits}, 1,
                                                          preferences));
  ASSERT_TRUE(Tracking::SessionStore::SaveSessionArchive({data, Tracking::StoreFiles::kSessionStoreLimits},
                                                         Tracking::StorageSamples::ArchiveForRevision(1, 0, 1)));
  LocalSourceServer::LocalSourceServer server;
  server.Script(BuiltInWorldSite::ItemPageUrl(7), {.Body = BuiltInWorldSite::ItemPage(7, "Velvet Ribbon")});
  // Atomic because the factory may be called from the item name task while the test thread is
  // running.
  std::atomic<int> built = 0;
  std::atomic<bool> worker_first = true;
  // The factory is stored in the harness's options and holds the services weakly, so it does not
  // prolong their life.
  const Services::WeakServices services = harness.Services;
  harness.Options.BuildHttpClient = [&, services] {
    ++built;
    const Services::ServicesHandle held = services.lock();
    // The flag is only ever lowered, so one call made too early by either user of the factory is
    // enough to fail the test.
    if (!held || !held->Find<Tracking::Worker::TrackingWorker>()) worker_first = false;
    return Logic::Expected<MarketHttp::MetadataHttpClient>(LocalSourceServer::MakeTestClient(server));
  };
  ASSERT_TRUE(harness.Run());
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.RequestedUrls(), std::vector<std::string>{BuiltInWorldSite::ItemPageUrl(7)});
  const fs::path saved = cache / "item-names" / "7.txt";
  // The server sees the request before the name is written, so the file is polled for up to 10
  // seconds. If it never appears, the read below fails the test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(saved) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(Platform::TestFolder::TestFolder::ReadFile(saved), "Velvet Ribbon");
  // Stopped here while the server and the counters still exist: they are declared after the
  // harness, so they are destroyed before it, and the factory refers to them.
  harness.Stop();
  EXPECT_EQ(built, 2);  // The task's own client and the shared one.
  EXPECT_TRUE(worker_first);
}

TEST(SetupTests, AResourceProviderThatCannotBeConfiguredStopsTheStart) {
  SetupHarness::SetupHarness harness;
  MarketRefresh::OwnerHandle early;  // Ends before the harness does.
  // Copying the handle as soon as the owner exists makes it shared, which is the condition that
  // the provider's configuration refuses.
  harness.Options.RefreshOwnerCreated = [&early](const MarketRefresh::OwnerHandle& owner) { early = owner; };
  const auto setup = harness.Run();
  ASSERT_FALSE(setup);
  EXPECT_EQ(std::string(DesktopRun::kSetupFailedLead) + setup.error().Text,
            "Failed to setup app: error encountered during setup hook: Resource provider must be configured before "
            "sharing the owner.");
  // The owner exists, as the early handle shows, but it is registered only after its configuration
  // succeeds. No resource updater is left behind on it either.
  EXPECT_FALSE(harness.Services->Find<MarketRefresh::RefreshOwner>());
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->HasHostedResourceUpdater());
  harness.Stop();
}

TEST(SetupTests, PricesReadAheadGiveTheMarketOwnerItsFirstStatuses) {
  SetupHarness::SetupHarness harness;
  Tracking::PriceRecords::MarketCandidate kr;
  kr.Version = 1;
  kr.Region = "KR";
  kr.UpdatedAt = "2024-05-01T12:30:00Z";
  kr.ItemCount = 7;
  // Only KR is given, so the loop below expects its time and its count of 7 there, and no time and
  // a count of 0 for the other regions.
  harness.Inputs.CachedPrices = MarketRefresh::CachedRegions{{"KR", kr}};
  ASSERT_TRUE(harness.Run());
  const auto owner = harness.Services->Get<MarketRefresh::RefreshOwner>();
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    const MarketRefresh::MarketStatus status = owner->ReadMarketStatus(region);
    // The optional is written out so that both arms of the conditional have a common type with
    // nullopt.
    EXPECT_EQ(status.UpdatedAt, region == "KR" ? std::optional<std::string>(kr.UpdatedAt) : std::nullopt) << region;
    EXPECT_EQ(status.ItemCount, region == "KR" ? 7u : 0u) << region;
  }
  harness.Stop();
}

// The default hosts do not resolve: the scheduler's first check, let through
// at once by its pace, reaches no resource host and counts one failure.
TEST(SetupTests, TheSchedulersFirstCheckAgainstTheDefaultHostsFailsAndCountsOneFailure) {
  SetupHarness::SetupHarness harness;
  std::atomic<int> waits = 0;
  harness.Options.Market.Pace = [&waits](MarketRefresh::CancelReceiver cancel,
                                         Platform::Runtime::Duration) -> Platform::Runtime::Task<MarketHttp::RaceOutcome> {
    // The first call sees 0 and returns at once. Later calls see 1 or more and wait for 24 hours
    // or until cancelled, so the failure count cannot grow through a second scheduled check.
    if (waits++ == 0) co_return MarketHttp::RaceOutcome::Elapsed;
    co_return co_await MarketHttp::RaceCancellation(std::move(cancel), std::chrono::hours(24));
  };
  ASSERT_TRUE(harness.Run());
  const auto owner = harness.Services->Get<MarketRefresh::RefreshOwner>();
  ASSERT_TRUE(owner->HasHostedResourceUpdater());
  std::optional<MarketRefresh::MarketStatus> failed;
  // The limit is generous because the time a failing name lookup takes depends on the machine's
  // resolver.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!failed && std::chrono::steady_clock::now() < end) {
    // The regions are all scanned because the test does not rely on which one shows the failure.
    // The copy in "failed" outlives the loop.
    for (std::string_view region : Logic::MarketRegions::kMarketRegions)
      if (auto status = owner->ReadMarketStatus(region); status.Phase == MarketRefresh::AssetPhase::Failed) failed = status;
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Message, "Could not reach metadata source. Previous usable caches retained.");
  // The count is read back from the cache folder on disk, which shows that the failure was saved
  // and not just kept in the owner.
  HostedResources::State state;
  harness.Services->Runtime().BlockOn(
      HostedResources::LoadUpdateState(harness.Services->Runtime(), state, harness.Folder / "data" / "Cache"));
  EXPECT_EQ(state.Failures, 1u);
  harness.Stop();
}

// The program's icon owner is the one the resource provider's configuration
// installs: a mirrored icon comes from the resource host, and the icon host
// is never asked.
TEST(SetupTests, TheProgramsIconOwnerAsksTheMirrorFirst) {
  // Declared before the harness so that it outlives it: the client factory and the seams refer to
  // the rig.
  HostedHarness::HostedRig rig;  // The hosts and the hosted seams.
  const Tracking::IconKeys::IconSource source = *Tracking::IconKeys::TryResolveIconPath("new_icon/03_etc/00000042.png");
  const std::string png = Tracking::IconSamples::Png(2, 2);
  // The index gives the size and SHA-256 of the same bytes that are served below. They are
  // computed from the sample, so changing the image keeps the entry consistent.
  rig.Server().Script(HostedHarness::ResourceUrl("/Dravel/Icons/Index.json"),
                      LocalSourceServer::Answer{.Body = R"({"Version":1,"Icons":{")" + source.Key +
                                                        R"(":{"Url":"/Dravel/Icons/)" + source.Key + R"(","Size":)" +
                                                        std::to_string(png.size()) + R"(,"Sha256":")" +
                                                        Platform::Sha256::Sha256Hex(png) + R"("}}})"});
  rig.Server().Script(HostedHarness::ResourceUrl("/Dravel/Icons/" + source.Key), LocalSourceServer::Answer{.Body = png});
  SetupHarness::SetupHarness harness;
  harness.Options.BuildHttpClient = [&rig]() -> Logic::Expected<MarketHttp::MetadataHttpClient> {
    return LocalSourceServer::MakeTestClient(rig.Server());
  };
  harness.Options.Hosted = rig.Seams();
  // The scheduler stays out of the way: it would share the update state.
  harness.Options.Market.Pace = [](MarketRefresh::CancelReceiver cancel,
                                   Platform::Runtime::Duration) -> Platform::Runtime::Task<MarketHttp::RaceOutcome> {
    // Here even the first wait lasts 24 hours unless cancelled, so no scheduled check runs during
    // the test.
    co_return co_await MarketHttp::RaceCancellation(std::move(cancel), std::chrono::hours(24));
  };
  ASSERT_TRUE(harness.Run());
  const auto owner = harness.Services->Get<MarketRefresh::RefreshOwner>();
  ASSERT_TRUE(owner->ResourceProvider()->Provider);
  // The icon services are taken from the registered owner, so the download uses what the setup
  // installed and nothing configured by the test.
  const ItemIcons::IconServices icons = ItemIcons::IconServicesOf(
      owner, *harness.Services->Get<Tracking::Worker::TrackingWorker>(), harness.Services->Get<ActivityLog::ActivityLog>());
  ASSERT_TRUE(icons.CacheFolder);
  // Named first: g++ 12 frees temporaries passed straight into a coroutine twice.
  fs::path cache = *icons.CacheFolder;
  ItemIcons::DownloadServices downloads = icons.Downloads;
  // The cache path is passed as a named value and not moved, because it is read again below. The
  // download services are moved, as this is their last use.
  const Logic::Expected<void> downloaded = harness.Services->Runtime().BlockOn(
      ItemIcons::DownloadHostedIcons(*icons.Owner, cache, source, std::move(downloads)));
  EXPECT_TRUE(downloaded) << downloaded.error().Message;
  // A missing icon becomes an empty string, so it fails as a plain mismatch with the PNG.
  EXPECT_EQ(Tracking::IconCache::ReadCachedIcon(cache, source.Key).value_or(""), png);
  // source.Url is the icon's address on the icon host. Checking each request shows that the mirror
  // was enough and no fallback took place.
  for (const auto& request : rig.Server().Requests()) EXPECT_NE(request.Url, source.Url);
  harness.Stop();
}

}  // namespace
}  // namespace Desktop::Setup
