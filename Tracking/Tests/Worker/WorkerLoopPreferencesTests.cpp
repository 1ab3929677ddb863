// WorkerLoopPreferencesTests: the preference requests walked through the
// worker loop over real store files in a temporary data folder: Configure
// refused while the preferences file is unusable, the profile of a session
// that has not started, a change of region, a checkpoint failing after the
// save, and RetryStorage bringing back the persistent session.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"
#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using Logic::CommandError;
using Platform::TestFolder::TestFolder;
using SnapshotRecords::TrackingPhase;

// Sends Configure and RetryStorage through a LoopRig and compares four views afterwards: the state
// in memory, the store files, the command's reply and the published snapshots. Requests start from
// the settings in force through Changed, so they differ just in the fields a test names. A store
// error comes from Damage, which overwrites a file and has RetryStorage read it, and must
// therefore run before the Configure under test. RegionRig adds regional caches and loot, while
// WriteStoredSession puts files behind the loop's back that a later RetryStorage loads.
std::filesystem::path PreferencesFile(LoopRig& rig) {
  return rig.DataFolder() / PreferencesStore::kPreferencesFileName;
}
std::filesystem::path SessionsFile(LoopRig& rig) { return rig.DataFolder() / SessionStore::kSessionsFileName; }

// The settings in force with `change` made to them.
Config::TrackingConfig Changed(LoopRig& rig, const std::function<void(Config::TrackingConfig&)>& change) {
  // Configure carries a whole config, so the copy of the current one keeps untouched fields equal.
  // A default-built config could change them as well and blur which field caused an effect.
  Config::TrackingConfig config = State::CurrentTrackingConfig(rig.State());
  change(config);
  return config;
}

// Reads the file back through the rig's own store, so the answer is what was saved and not what
// the state holds in memory. A failed read and a read that ended in something other than loaded
// preferences both give nullopt, so callers assert the result before using it.
std::optional<PreferencesStore::LoadedPreferences> StoredPreferences(LoopRig& rig) {
  auto read = PreferencesStore::ReadPreferences(rig.State().PreferenceStore);
  if (!read) return std::nullopt;
  // The read result is a variant inside an Expected. With a pointer to it, get_if answers null for
  // another alternative instead of throwing.
  auto* loaded = std::get_if<StoreAccess::Loaded<PreferencesStore::LoadedPreferences>>(&*read);
  if (loaded == nullptr) return std::nullopt;
  return loaded->Value;
}

// Damages a store file and lets RetryStorage read it: the storage error
// text that leaves in the state (empty when it left none).
std::string Damage(LoopRig& rig, const std::filesystem::path& file,
                   std::optional<std::string> State::TrackingState::*error) {
  TestFolder::WriteFile(file, "not a store file");
  EXPECT_TRUE(rig.Command(R::RetryStorage{}));
  // The member pointer selects which store's error is read, so the same helper serves the
  // preferences file and the sessions file.
  const std::optional<std::string>& text = rig.State().*error;
  // An ASSERT needs a function returning void, so a missing error is recorded here and an empty
  // text goes back to the caller.
  EXPECT_TRUE(text);
  return text.value_or("");
}

// The request is refused as a whole: neither the settings, the session nor the damaged file may
// show a trace of it.
TEST(WorkerLoopPreferencesTests, AnUnusablePreferencesFileBlocksConfigure) {
  LoopRig rig;
  const std::string blocked = Damage(rig, PreferencesFile(rig), &State::TrackingState::PreferenceStorageError);
  // Copied after Damage, because its RetryStorage already ran over this state and just the effect
  // of Configure is to be measured.
  const PreferenceRecords::TrackingPreferences preferences = rig.State().Preferences;
  const Session::ActiveSession session = rig.State().Session;
  rig.Published().Clear();

  const auto refused = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.Region = "EU";
    // The session has not started, so an applied request would carry this name into its profile
    // and the session comparison below would fail.
    config.ProfileName = "Avel";
  })});

  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (CommandError{"PreferencesBlocked", blocked}));
  EXPECT_EQ(rig.State().Preferences, preferences);
  // A saved Configure would have raised the revision from 0 to 1.
  EXPECT_EQ(rig.State().PreferencesRevision, 0u);
  EXPECT_EQ(rig.State().Session, session);
  // The damaged text is still there, so the refused request did not write over the file.
  EXPECT_EQ(TestFolder::ReadFile(PreferencesFile(rig)), "not a store file");
  const auto published = rig.Published().Published();
  ASSERT_EQ(published.size(), 1u);  // A refused request still publishes.
  EXPECT_EQ(published.back().PreferenceStorageError, blocked);
  EXPECT_EQ(published.back().Config.Region, "NA");
}

// Until Start, a new profile goes into both the preferences and the session; after it, into the
// preferences alone. The two Configure requests take the revision from 0 to 1 and then to 2, and
// the Start between them adds nothing.
TEST(WorkerLoopPreferencesTests, TheProfileFollowsTheSettingsUntilTheFirstStart) {
  LoopRig rig;
  const auto before = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.ProfileName = "Avel";
    config.ProfileLevel = 61;
  })});
  ASSERT_TRUE(before) << before.error().Message;
  EXPECT_EQ(rig.State().Session.Metadata.Profile.Name, "Avel");
  EXPECT_EQ(rig.State().Session.Metadata.Profile.Level, 61);
  EXPECT_EQ(before->Config.ProfileName, "Avel");
  EXPECT_EQ(rig.State().PreferencesRevision, 1u);
  ASSERT_TRUE(rig.Command(R::Start{}));
  const auto after = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.ProfileName = "Brin";
  })});
  ASSERT_TRUE(after) << after.error().Message;
  EXPECT_EQ(rig.State().Session.Metadata.Profile.Name, "Avel");  // The started session keeps its profile.
  EXPECT_EQ(after->Config.ProfileName, "Brin");
  const auto stored = StoredPreferences(rig);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Revision, 2u);
  EXPECT_EQ(stored->Preferences.Profile.Name, "Brin");
}

// A session detecting its spot, over the caches of two regions: in "EU" the
// item 20 is trash too, and it leads the spot "cavern".
class RegionRig : public LoopRig {
 public:
  // Ends in the state of a session under way in NA: both caches on disk, NA applied to catalogue
  // and names, loot counted and the spot detected. RefreshAutoSpot stands last because its result
  // depends on the spots, the loot and what the applied region counts as trash.
  RegionRig() {
    const std::filesystem::path cache = DataFolder() / "Cache";
    WriteRegionalCaches(cache, "NA", {StateFixtures::kTrashByRow}, 500);
    WriteRegionalCaches(cache, "EU", {StateFixtures::kTrashByRow, 20}, 700);
    State::TrackingState& state = State();
    state.Catalogue.Spots.push_back(GrindingSpot("cavern", "Cavern", {"20:0"}));
    state.ItemNames.CacheFolder = cache;
    Catalogue::ApplyRegionalMarketCaches(state.Catalogue, cache, "NA");
    ItemNames::BuildItemNameTable(state.ItemNames, "NA");
    Spot::SetAutoSpotMode(state.Session.Selection, true);
    StateFixtures::AddLoot(state, StateFixtures::kTrashByRow, 1, 10);
    // Item 20 has the larger figure, 5 against 1, but weighs on the spot just where it is trash.
    // Under NA the spot is therefore "quarry", and under EU it becomes "cavern".
    StateFixtures::AddLoot(state, 20, 5, 10);
    Session::RefreshAutoSpot(state.Session, state.Catalogue);
  }
};

TEST(WorkerLoopPreferencesTests, ANewRegionBringsItsNamesPricesAndSpot) {
  RegionRig rig;
  // Pins the NA starting point. If the spot or the name were already the EU one, the checks after
  // Configure would prove nothing.
  ASSERT_EQ(rig.State().Session.Metadata.SpotId, "quarry");
  ASSERT_EQ(rig.State().ItemNames.Names.at(20).Name, "NA item 20");

  const auto configured = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.Region = "EU";
  })});

  ASSERT_TRUE(configured) << configured.error().Message;
  const State::TrackingState& state = rig.State();
  EXPECT_EQ(state.Preferences.Region, "EU");
  EXPECT_EQ(state.ItemNames.Names.at(20).Name, "EU item 20");
  EXPECT_NE(state.ItemNames.Status.find(" EU item names"), std::string::npos) << state.ItemNames.Status;
  EXPECT_TRUE(Catalogue::IsTrashItem(state.Catalogue, 20));
  EXPECT_EQ(state.Catalogue.BuffQuotes.at(9001).Price, 700u);
  EXPECT_EQ(state.Session.Metadata.SpotId, "cavern");
  EXPECT_EQ(state.Session.Metadata.ZoneName, "Cavern");
  EXPECT_TRUE(state.Session.Dirty);
  EXPECT_EQ(configured->ZoneName, "Cavern");
  EXPECT_EQ(configured->AutoSpotStatus, "Zone detected: Cavern. Following dominant trash loot.");
  EXPECT_EQ(configured->AssetStatus, state.ItemNames.Status);
  // The reply already shows the EU name and trash flag, so its snapshot is taken after the new
  // region has been applied.
  ASSERT_EQ(configured->Loot.size(), 2u);
  EXPECT_EQ(configured->Loot[1].ItemId, 20u);
  EXPECT_EQ(configured->Loot[1].Name, "EU item 20");
  EXPECT_TRUE(configured->Loot[1].Trash);
}

TEST(WorkerLoopPreferencesTests, AnUnchangedRegionLeavesNamesAndPricesAlone) {
  RegionRig rig;
  // Marker texts: a reload that wrote its own status would replace them, so their survival shows
  // that prices and names were left alone.
  rig.State().Catalogue.Status = "as it was";
  rig.State().ItemNames.Status = "as they were";
  const auto configured = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.FamilyFame = 1'200;
  })});
  ASSERT_TRUE(configured) << configured.error().Message;
  EXPECT_EQ(rig.State().Catalogue.Status, "as it was");
  EXPECT_EQ(rig.State().ItemNames.Status, "as they were");
  EXPECT_EQ(rig.State().Session.Metadata.SpotId, "quarry");
  EXPECT_EQ(rig.State().Catalogue.BuffQuotes.at(9001).Price, 500u);
}

// Here the preferences file is usable and the sessions file is not. The save goes through first,
// then the checkpoint that the persistent session calls for fails, so an error reply does not mean
// that the settings were refused.
TEST(WorkerLoopPreferencesTests, ACheckpointFailingAfterTheSaveIsReportedButTheSettingsStay) {
  LoopRig rig;
  const std::string pending = Damage(rig, SessionsFile(rig), &State::TrackingState::SessionStorageError);

  const auto configured = rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.PersistentSession = true;
  })});

  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error(),
            (CommandError{"PreferencesSavedCheckpointFailed",
                          "Preferences were saved, but the session checkpoint failed: " + pending}));
  EXPECT_TRUE(rig.State().Preferences.PersistentSession);
  // The save counts although the command reports an error: revision 1 is in the state and the new
  // setting is in the file.
  EXPECT_EQ(rig.State().PreferencesRevision, 1u);
  const auto stored = StoredPreferences(rig);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Preferences.PersistentSession);
  EXPECT_EQ(TestFolder::ReadFile(SessionsFile(rig)), "not a store file");
  EXPECT_TRUE(rig.Published().Published().back().Config.PersistentSession);
}

TEST(WorkerLoopPreferencesTests, TurningThePersistentSessionOnWritesTheCheckpointAtOnce) {
  LoopRig rig;
  ASSERT_TRUE(rig.Command(R::Start{}));
  // Start alone wrote no sessions file, so the archive read below must come from the Configure.
  ASSERT_FALSE(std::filesystem::exists(SessionsFile(rig)));
  ASSERT_TRUE(rig.Command(R::Configure{Changed(rig, [](Config::TrackingConfig& config) {
    config.PersistentSession = true;
  })}));
  auto read = SessionStore::ReadSessionArchive(rig.State().SessionStore);
  ASSERT_TRUE(read);
  const auto* loaded = std::get_if<StoreAccess::Loaded<SessionArchive::SessionArchive>>(&*read);
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->Value.Active);
  EXPECT_EQ(loaded->Value.Active->Metadata.Id, rig.State().Session.Metadata.Id);
}

// Store files another run left: settings with the persistent session on and
// an archive whose active record is the session "active-1".
void WriteStoredSession(LoopRig& rig, bool persistent) {
  PreferenceRecords::TrackingPreferences preferences = PreferencesStore::DefaultPreferences();
  preferences.PersistentSession = persistent;
  // Written straight to the store as revision 1, past the worker loop, so the preferences in
  // memory stay as they were until RetryStorage reads the file.
  ASSERT_TRUE(PreferencesStore::SavePreferences(rig.State().PreferenceStore, 1, preferences));
  SessionArchive::SessionArchive archive;
  archive.Revision = 10;  // Newer than whatever the requests before wrote.
  archive.Active = StorageSamples::SampleRecord("active-1", 2);
  archive.Active->Report.SelectedBuffs.clear();
  ASSERT_TRUE(SessionStore::SaveSessionArchive(rig.State().SessionStore, archive));
}

TEST(WorkerLoopPreferencesTests, RetryStorageBringsBackThePersistentSession) {
  // The stored session replaces the live one in the first row alone, where the setting is on, the
  // session has not started and it has no unsaved changes. Each other row breaks one of these
  // conditions.
  const struct {
    const char* Name;
    bool Persistent;
    std::function<void(LoopRig&)> Prepare;
    bool Restored;
  } cases[] = {
      {"a fresh session", true, [](LoopRig&) {}, true},
      {"a fresh session with unsaved changes", true,
       [](LoopRig& rig) { ASSERT_TRUE(rig.Command(R::SetAutoSpotDetection{true})); }, false},
      {"a started session", true,
       [](LoopRig& rig) {
         ASSERT_TRUE(rig.Command(R::Start{}));
         // With the session saved, it is the start and not an unsaved change that keeps it in
         // place, unlike the row above.
         ASSERT_TRUE(rig.Command(R::Save{}));
       },
       false},
      {"the persistent session switched off", false, [](LoopRig&) {}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    row.Prepare(rig);
    // Taken after Prepare, so rows without a restore are compared with the session their own
    // commands left.
    const Session::ActiveSession before = rig.State().Session;
    WriteStoredSession(rig, row.Persistent);

    const auto retried = rig.Command(R::RetryStorage{});

    ASSERT_TRUE(retried) << retried.error().Message;
    const State::TrackingState& state = rig.State();
    EXPECT_FALSE(state.SessionStorageError);
    EXPECT_FALSE(state.PreferenceStorageError);
    EXPECT_EQ(state.PreferencesRevision, 1u);
    EXPECT_EQ(state.Preferences.PersistentSession, row.Persistent);
    // The archive is loaded in every row; what depends on the row is whether its active record
    // becomes the live session.
    ASSERT_TRUE(state.Archive.Active);
    EXPECT_EQ(state.Session.Metadata.Id, row.Restored ? "active-1" : before.Metadata.Id);
    EXPECT_EQ(retried->SessionId, state.Session.Metadata.Id);
    if (!row.Restored) continue;
    // The restored session comes back paused, with the record's loot and its 3'600'000 ms, one
    // hour, which the reply gives as decimal text.
    EXPECT_EQ(state.Session.Ledger.Phase, Logic::SessionLedger::TrackingPhase::Paused);
    EXPECT_EQ(state.Session.Ledger.Loot, (std::map<uint32_t, uint64_t>{{7, 3}, {8, 4}}));
    EXPECT_EQ(state.Session.Ledger.ElapsedMilliseconds, 3'600'000u);
    EXPECT_EQ(state.Session.Valuation, state.Archive.Active->Report.Valuation);
    ArchiveRecords::SessionMetadata stored = state.Archive.Active->Metadata;
    stored.SilverPerHourGraph = state.Session.Metadata.SilverPerHourGraph;  // The reply's snapshot may add a point.
    EXPECT_EQ(state.Session.Metadata, stored);
    EXPECT_EQ(state.Session.Selection, before.Selection);
    EXPECT_TRUE(state.Session.Dirty);
    EXPECT_EQ(retried->Phase, TrackingPhase::Paused);
    EXPECT_EQ(retried->ElapsedMilliseconds, "3600000");
    EXPECT_EQ(retried->Loot.size(), 2u);
  }
}

}  // namespace
}  // namespace Tracking::WorkerLoop
