// State: construction from the data folder with every store outcome (a
// folder the legacy imports wrote included), the restoration of the active
// session and the spot taken from the archive. Real files in a temp folder.

#include "Tracking/Source/Engine/State.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Legacy/LegacyPreferences.hpp"
#include "Tracking/Source/Legacy/LegacySessions.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"
#include "Tracking/Tests/Legacy/LegacyFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

using namespace Tracking::StateFixtures;
using Platform::TestFolder::TestFolder;
using Tracking::State::TrackingState;

// A gzip-JSON envelope of the given format and version with an empty Data.
void WriteEnvelope(const std::filesystem::path& path, std::string_view format, uint64_t version) {
  // Data is present but empty, so the texts expected for these files, which name the version or
  // the format, must come from the header and not from anything inside Data.
  Tracking::Json::Object envelope;
  envelope.Set("Format", Tracking::Json::Value(format));
  envelope.Set("Version", Tracking::Json::Value(version));
  envelope.Set("Data", Tracking::Json::Value(Tracking::Json::Object{}));
  // The session limits serve for both kinds of file, since only the header matters here.
  // ASSERT_TRUE leaves only this helper: if the write fails, the failure is recorded but the
  // calling test runs on.
  ASSERT_TRUE(Tracking::StoreFiles::WriteGzipJsonAtomically(path, Tracking::Json::Value(std::move(envelope)),
                                                           Tracking::StoreFiles::kSessionStoreLimits)
                  .has_value());
}

// A state that starts like the program's and still works: a fresh Idle session
// whose snapshot builds.
void ExpectFreshUsableSession(TrackingState& state) {
  // Only the length can be checked because the id is new each time. A UUID in text form is 32 hex
  // digits and 4 hyphens, which makes 36.
  EXPECT_EQ(state.Session.Metadata.Id.size(), 36u);
  EXPECT_EQ(state.Session.Ledger.Phase, Logic::SessionLedger::TrackingPhase::Idle);
  EXPECT_TRUE(state.Session.Ledger.Loot.empty());
  // A new session has nothing worth saving yet. A restored one is the opposite case and starts out
  // dirty.
  EXPECT_FALSE(state.Session.Dirty);
  EXPECT_TRUE(Tracking::Snapshot::BuildTrackingSnapshot(state, 0).has_value());
}

// A missing file is a normal first start and not an error: both error texts stay empty and the
// defaults are used.
TEST(State, NoDataFiles) {
  TestFolder folder;
  TrackingState state = Tracking::State::CreateTrackingState(folder.Path(), std::nullopt);
  EXPECT_EQ(state.SessionStorageError, std::nullopt);
  EXPECT_EQ(state.PreferenceStorageError, std::nullopt);
  // Revision 0 stands for preferences that were not loaded from a file. The tests that do have a
  // preferences file find 1 here.
  EXPECT_EQ(state.PreferencesRevision, 0u);
  EXPECT_EQ(state.Preferences, Tracking::PreferencesStore::DefaultPreferences());
  EXPECT_EQ(state.Archive, Tracking::SessionArchive::SessionArchive{});
  // The store descriptors are filled in even though nothing was read, so a later save has its
  // folder and its limits. The two stores have separate limits, so swapping them would show here.
  EXPECT_EQ(state.SessionStore.Directory, folder.Path());
  EXPECT_EQ(state.SessionStore.Limits, Tracking::StoreFiles::kSessionStoreLimits);
  EXPECT_EQ(state.PreferenceStore.Limits, Tracking::StoreFiles::kPreferencesStoreLimits);
  EXPECT_EQ(state.Session.Selection.AutoSpotStatus, "Manual spot selection.");
  ExpectFreshUsableSession(state);
}

// Each value damages one of the two files and leaves the other absent. Since an absent file is no
// error, any text on the other side would mean that the two stores' outcomes were mixed up.
enum class Damage { PreferencesVersion2, SessionsVersion9, SessionsPlainJson, PreferencesGarbage,
                    SessionsWrongFormat, SessionsEmptyFile };

struct DamageCase {
  const char* Name;
  Damage Kind;
  // True when the sessions file is the damaged one. It selects which error must be set and which
  // must stay empty, and whether the overwrite check at the end of the test runs.
  bool SessionSide;
  // The whole status text, compared exactly, so a change of wording in the store errors has to be
  // repeated in the cases.
  std::string Expected;
};

class DamagedStore : public testing::TestWithParam<DamageCase> {};

// Damages one file, builds the state and expects three things: the error text on the right side
// only, defaults in place of the unreadable data, and a session that still works. A damaged store
// must not stop the program from starting.
TEST_P(DamagedStore, BecomesAStatusText) {
  const DamageCase& c = GetParam();
  TestFolder folder;
  const auto sessions = folder / "sessions.qxdata";
  const auto preferences = folder / "preferences.qxdata";
  switch (c.Kind) {
    case Damage::PreferencesVersion2: WriteEnvelope(preferences, "Dravel.Preferences", 2); break;
    case Damage::SessionsVersion9: WriteEnvelope(sessions, "Dravel.Sessions", 9); break;
    // Valid JSON but not compressed. The reader expects gzip first, so the failure is about gzip
    // and the Format inside is never reached.
    case Damage::SessionsPlainJson: TestFolder::WriteFile(sessions, R"({"Format":"Dravel.Sessions"})"); break;
    // The first two bytes are the gzip signature, so this file looks right at its start and fails
    // only in what follows. It ends in the same text as a file without the signature.
    case Damage::PreferencesGarbage: TestFolder::WriteFile(preferences, "\x1f\x8b garbage"); break;
    // A well-formed envelope of the other store. The format is what gets reported, so a
    // preferences file copied over the sessions file is not taken for an archive.
    case Damage::SessionsWrongFormat: WriteEnvelope(sessions, "Dravel.Preferences", 4); break;
    // An empty file differs from a missing one: it exists, so it is read and reported as truncated
    // gzip instead of counting as a first start.
    case Damage::SessionsEmptyFile: TestFolder::WriteFile(sessions, ""); break;
  }
  TrackingState state = Tracking::State::CreateTrackingState(folder.Path(), std::nullopt);
  // References to the two optionals, crossed by SessionSide, let one set of checks serve both
  // stores.
  const std::optional<std::string>& text = c.SessionSide ? state.SessionStorageError : state.PreferenceStorageError;
  const std::optional<std::string>& other = c.SessionSide ? state.PreferenceStorageError : state.SessionStorageError;
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.Expected);
  EXPECT_EQ(other, std::nullopt);
  EXPECT_EQ(state.Preferences, Tracking::PreferencesStore::DefaultPreferences());
  EXPECT_EQ(state.Archive, Tracking::SessionArchive::SessionArchive{});
  ExpectFreshUsableSession(state);
  // A damaged archive is never overwritten while its error stands.
  if (c.SessionSide && std::filesystem::exists(sessions)) {
    const std::string bytes = TestFolder::ReadFile(sessions);
    // With persistence on, the session is one that a checkpoint would want to keep, so the refusal
    // below comes from the standing error and not from having nothing to do.
    state.Preferences.PersistentSession = true;
    const auto checkpoint = Tracking::State::CheckpointIfNeeded(state, 0);
    ASSERT_FALSE(checkpoint.has_value());
    EXPECT_EQ(checkpoint.error().Code, "StorageBlocked");
    // Comparing the bytes, and not just the error, shows that the refused checkpoint did not touch
    // the file, so the user's data can still be recovered from it.
    EXPECT_EQ(TestFolder::ReadFile(sessions), bytes);
  }
}

// The lambda turns Name into the suffix of the test's name. GoogleTest accepts only letters,
// digits and underscores there and needs each name to be unique, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    testing::Values(
        DamageCase{"PreferencesVersion2", Damage::PreferencesVersion2, false, "Unsupported preference version 2."},
        DamageCase{"SessionsVersion9", Damage::SessionsVersion9, true, "Unsupported session version 9."},
        DamageCase{"SessionsPlainJson", Damage::SessionsPlainJson, true, R"(Validation("Invalid or truncated gzip"))"},
        DamageCase{"PreferencesGarbage", Damage::PreferencesGarbage, false,
                   R"(Validation("Invalid or truncated gzip"))"},
        DamageCase{"SessionsWrongFormat", Damage::SessionsWrongFormat, true, "WrongFormat"},
        DamageCase{"SessionsEmptyFile", Damage::SessionsEmptyFile, true, R"(Validation("Invalid or truncated gzip"))"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.Name; });

}  // namespace

namespace {

// The program's tracking state, built from a data folder that holds nothing
// but what the two legacy imports wrote, loads both without a storage error
// and shows the imported history.
TEST(State, TheTrackingStateLoadsAnImportedDataFolder) {
  TestFolder folder;
  // The import target is a subfolder, so the export files beside it are not in the folder that the
  // state is built from.
  const Tracking::StoreFiles::StoreDescriptor sessions{folder / "data", Tracking::StoreFiles::kSessionStoreLimits};
  TestFolder::WriteFile(folder / "export.json", Tracking::LegacyFixtures::kSessionsExport);
  const auto imported = Tracking::LegacySessions::ImportLegacySessions(folder / "export.json", sessions);
  ASSERT_TRUE(imported) << Tracking::ImportError::ImportErrorText(imported.error());
  TestFolder::WriteFile(folder / "settings.json", Tracking::LegacyFixtures::kPreferencesExport);
  // Same folder as the sessions but with the preferences limits. Both imports have to finish
  // before the state is created, because the files are read at that moment.
  ASSERT_TRUE(Tracking::LegacyPreferences::ImportLegacyPreferences(
      folder / "settings.json", {folder / "data", Tracking::StoreFiles::kPreferencesStoreLimits}));

  TrackingState state = Tracking::State::CreateTrackingState(folder / "data", std::nullopt);
  EXPECT_EQ(state.SessionStorageError, std::nullopt);
  EXPECT_EQ(state.PreferenceStorageError, std::nullopt);
  // The archive is read a second time straight from disk, to have something independent to compare
  // the state with.
  const auto stored = Tracking::SessionStore::ReadSessionArchive(sessions);
  ASSERT_TRUE(stored);
  // Reading has two layers: whether it succeeded, and which outcome it found. get_if gives null
  // for any outcome other than Loaded, so the pointer is checked before it is used.
  const auto* loaded = std::get_if<Tracking::StoreAccess::Loaded<Tracking::SessionStore::SessionArchive>>(&*stored);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(state.Archive, loaded->Value);
  // The import leaves a first revision behind, in contrast to the 0 of a folder without files.
  EXPECT_EQ(state.PreferencesRevision, 1u);
  EXPECT_EQ(state.Preferences.Region, "EU");
  EXPECT_EQ(state.Preferences.Profile.Specialization, "Solemn");
  const auto snapshot = Tracking::Snapshot::BuildTrackingSnapshot(state, 0);
  ASSERT_TRUE(snapshot);
  // The size is asserted, not just expected, because the lines below index into the list and would
  // read past its end if it were shorter.
  ASSERT_EQ(snapshot->History.size(), 2u);
  EXPECT_EQ(snapshot->History[0].Id, "s-1");
  // The snapshot carries times as decimal text. This one is an hour: 60 x 60 x 1000 milliseconds.
  EXPECT_EQ(snapshot->History[0].ElapsedMilliseconds, "3600000");
  EXPECT_EQ(snapshot->History[1].Id, "s-2");
}

TEST(State, CurrentTrackingConfigRegroupsThePreferences) {
  TrackingState state = FixtureState();
  auto& p = state.Preferences;
  // Filled by position: name, level, class and specialization, as the four checks on the config
  // confirm. The values in this test are chosen to differ, so that two swapped fields would be
  // noticed.
  p.Profile = {"Ayla", 61, "Sorceress", "Awakening"};
  p.Region = "EU";
  p.FamilyFame = 7100;
  p.MerchantRing = true;
  p.PersistentSession = true;
  p.Shortcut = "Ctrl+F9";
  p.HudX = -20;
  p.HudY = 40;
  p.HudMonitor = "DP-1";
  p.UiScale = 125;
  p.HudPosition = "custom";
  p.HudOpacity = 80;
  p.CaptureAdapter = "eth0";
  p.ExitLag = true;
  const Tracking::Config::TrackingConfig config = Tracking::State::CurrentTrackingConfig(state);
  EXPECT_EQ(config.ProfileName, "Ayla");
  EXPECT_EQ(config.ProfileLevel, 61);
  EXPECT_EQ(config.ClassName, "Sorceress");
  EXPECT_EQ(config.Specialization, "Awakening");
  EXPECT_EQ(config.Region, "EU");
  EXPECT_EQ(config.FamilyFame, 7100);
  EXPECT_TRUE(config.MerchantRing);
  // Not assigned above, so this is the fixture's own value. Together with MerchantRing being true
  // it shows that the two flags are not mixed up.
  EXPECT_FALSE(config.ValuePack);
  EXPECT_TRUE(config.PersistentSession);
  EXPECT_EQ(config.Window.Shortcut, "Ctrl+F9");
  EXPECT_EQ(config.Window.HudX, -20);
  EXPECT_EQ(config.Window.HudY, 40);
  EXPECT_EQ(config.Window.HudMonitor, "DP-1");
  EXPECT_EQ(config.Window.UiScale, 125);
  EXPECT_EQ(config.Window.HudPosition, "custom");
  EXPECT_EQ(config.Window.HudOpacity, 80);
  // Also left as the fixture set it; the assignments above cover only the other window fields.
  EXPECT_TRUE(config.Window.HudEnabled);
}

TEST(State, PendingCompanionPickup) {
  TrackingState state = FixtureState();
  // One piece of the valuable item at a price of 40. This is where the pickup below gets its unit
  // price from.
  AddLoot(state, kValuable, 1, 40);
  const std::vector<Tracking::CaptureProtocol::PickupEntry> entries = {{kValuable, "2"}, {kTrashByRow, "1"}};
  Tracking::State::SetPendingCompanionPickup(state, entries);
  ASSERT_TRUE(state.PendingCompanionPickup.has_value());
  // The pending pickup remembers which session it was made for, so it can be told apart from one
  // that belongs to an earlier session.
  EXPECT_EQ(state.PendingCompanionPickup->SessionId, state.Session.Metadata.Id);
  ASSERT_EQ(state.PendingCompanionPickup->Entries.size(), 2u);
  // Two pieces at 40 each give 80. The quantity comes from the pickup entry, not from the single
  // piece already in the ledger.
  EXPECT_EQ(state.PendingCompanionPickup->Entries[0].Gross, "80");
  // The second item was not added to the ledger beforehand, yet its entry is kept, and in the
  // order given.
  EXPECT_EQ(state.PendingCompanionPickup->Entries[1].ItemId, kTrashByRow);
}

}  // namespace

namespace {

constexpr const char* kStartedAt = "2026-12-18T10:00:00Z";

// Saves preferences (with PersistentSession as given) and an archive whose
// active record is a started session of 60,000 ms with loot.
struct StoredSession {
  // Compared with the id after loading, to tell a restored session from a fresh one.
  std::string Id;
  std::string Bytes;  // The archive file as written.
};

// Plays the part of an earlier run of the program. The parameter decides only what the stored
// preferences say; the archive gets an active record in both cases, so the tests can show that the
// preference alone decides about restoring.
StoredSession StoreActiveSession(const TestFolder& folder, bool persistent) {
  TrackingState writer = FixtureState(folder.Path());
  writer.Preferences.PersistentSession = persistent;
  // Saved under revision 1, which is what the restoring test reads back. This has to happen before
  // PersistentSession is forced on below, or the caller's choice would be lost.
  EXPECT_TRUE(Tracking::PreferencesStore::SavePreferences(writer.PreferenceStore, 1, writer.Preferences).has_value());
  AddLoot(writer, kValuable, 4, 100);
  SetElapsed(writer, 60'000);
  writer.Session.Metadata.StartedAt = kStartedAt;
  writer.Session.Metadata.ZoneName = "Quarry";
  writer.Preferences.PersistentSession = true;  // So the record is kept as Active.
  // Not filing into history leaves the session as the active record, which is the one a later
  // start looks at.
  auto archive = Tracking::Checkpoint::SaveSessionCheckpoint(writer, writer.Session, 0,
                                                            Tracking::Checkpoint::FileIntoHistory::No);
  EXPECT_TRUE(archive.has_value()) << (archive ? "" : archive.error().Message);
  // The file is read after the checkpoint, so Bytes is the state that a refused save must leave
  // untouched.
  return StoredSession{writer.Session.Metadata.Id, TestFolder::ReadFile(folder / "sessions.qxdata")};
}

// The restored session comes back with its id, time and loot, but paused, so the time between the
// two runs is not counted until tracking is resumed.
TEST(State, PersistentSessionRestoresTheActiveSessionPaused) {
  TestFolder folder;
  const StoredSession stored = StoreActiveSession(folder, true);
  TrackingState state = Tracking::State::CreateTrackingState(folder.Path(), std::nullopt);
  EXPECT_EQ(state.SessionStorageError, std::nullopt);
  EXPECT_EQ(state.PreferencesRevision, 1u);
  EXPECT_EQ(state.Session.Metadata.Id, stored.Id);
  EXPECT_EQ(state.Session.Ledger.Phase, Logic::SessionLedger::TrackingPhase::Paused);
  EXPECT_EQ(state.Session.Ledger.ElapsedMilliseconds, 60'000u);
  EXPECT_EQ(state.Session.Ledger.Loot.at(kValuable), 4u);
  // Dirty although nothing has changed since loading, unlike a fresh session.
  EXPECT_TRUE(state.Session.Dirty);
  ASSERT_TRUE(state.Archive.Active.has_value());
}

TEST(State, WithoutPersistentSessionTheFreshSessionStays) {
  TestFolder folder;
  const StoredSession stored = StoreActiveSession(folder, false);
  TrackingState state = Tracking::State::CreateTrackingState(folder.Path(), std::nullopt);
  EXPECT_NE(state.Session.Metadata.Id, stored.Id);
  EXPECT_TRUE(state.Session.Ledger.Loot.empty());
  // Not restoring is not the same as deleting: the active record stays in the loaded archive under
  // its old id.
  ASSERT_TRUE(state.Archive.Active.has_value());
  EXPECT_EQ(state.Archive.Active->Metadata.Id, stored.Id);
}

// Loads a good archive, spoils a copy in memory and adopts that. The file on disk stays good
// throughout, so any change to it would have to come from the refused checkpoint.
TEST(State, AnActiveRecordThatFailsItsChecksIsKeptAndGuarded) {
  TestFolder folder;
  const StoredSession stored = StoreActiveSession(folder, true);
  TrackingState state = Tracking::State::CreateTrackingState(folder.Path(), std::nullopt);
  ASSERT_EQ(state.SessionStorageError, std::nullopt);
  // The same archive, as if its active report had been damaged in memory.
  auto archive = state.Archive;
  archive.Active->Report.Loot.push_back({kTrashByKind, 1});  // No baseline for it.
  // The load above restored the stored session. Replacing it with a new one makes the outcome
  // visible: if the spoiled record were adopted, the id would change.
  state.Session = Tracking::Session::NewActiveSession(state.Preferences);
  const std::string fresh_id = state.Session.Metadata.Id;
  Tracking::State::AdoptLoadedArchive(state, archive);
  EXPECT_EQ(state.SessionStorageError, "InvalidReport");
  EXPECT_EQ(state.Session.Metadata.Id, fresh_id);
  // The record stays in the archive just as it was handed over, extra loot entry included, and is
  // not dropped for failing its checks.
  EXPECT_EQ(state.Archive.Active, archive.Active);
  const auto checkpoint = Tracking::State::CheckpointIfNeeded(state, 0);
  ASSERT_FALSE(checkpoint.has_value());
  // The error's message is the storage error itself, so the user learns why saving is blocked.
  EXPECT_EQ(checkpoint.error(), Logic::NewCommandError("StorageBlocked", "InvalidReport"));
  EXPECT_EQ(TestFolder::ReadFile(folder / "sessions.qxdata"), stored.Bytes);
}

// An archive with the given selection and no sessions, written to the folder.
void StoreSelection(const TestFolder& folder, bool auto_spot, std::optional<std::string> zone,
                    std::optional<std::string> spot_id = std::nullopt) {
  TrackingState writer = FixtureState(folder.Path());
  writer.Session.Selection.AutoSpotEnabled = auto_spot;
  writer.Session.Selection.SelectedZone = zone.value_or("");
  // The spot id belongs to the session's metadata, while the zone and the automatic flag belong to
  // the selection. Loading has to bring the two back together.
  writer.Session.Metadata.SpotId = std::move(spot_id);
  ASSERT_TRUE(Tracking::Checkpoint::SaveSessionCheckpoint(writer, writer.Session, 0,
                                                         Tracking::Checkpoint::FileIntoHistory::No)
                  .has_value());
}

TEST(State, AutomaticSpotDetectionRestartsAtLoad) {
  TestFolder folder;
  StoreSelection(folder, true, "Quarry", "quarry");
  // The fixture state is loaded in place, unlike the tests that call CreateTrackingState, so its
  // catalogue is there when the selection is worked out.
  TrackingState state = FixtureState(folder.Path());
  Tracking::State::LoadTrackingState(state);
  // The stored spot "quarry" is dropped: with automatic detection on, the spot must be found anew
  // from loot, and the old one would be a mere guess. Zone and status go back to their waiting
  // texts.
  EXPECT_EQ(state.Session.Metadata.SpotId, std::nullopt);
  EXPECT_EQ(state.Session.Metadata.Activity, Tracking::ArchiveRecords::ActivityType::Grinding);
  EXPECT_EQ(state.Session.Metadata.ZoneName, "Auto");
  EXPECT_EQ(state.Session.Selection.AutoSpotStatus, "Waiting for recognized trash loot.");
  EXPECT_TRUE(state.Session.Selection.AutoSpotEnabled);
}

// Runs once with one spot called Quarry and once with two. The zone name survives in both, but an
// ambiguous name must not pick a spot at random.
TEST(State, AManualZoneNameGivesTheSpotOnlyWhenItIsUnique) {
  for (const bool twice : {false, true}) {
    TestFolder folder;
    StoreSelection(folder, false, "Quarry");
    TrackingState state = FixtureState(folder.Path());
    if (twice) {
      Tracking::PageRecords::SpotEntry copy = state.Catalogue.Spots.front();
      // Only the id changes, so the copy shares its name with the first spot. It has to be added
      // before loading, since that is when the name is looked up.
      copy.Id = "quarry-2";
      state.Catalogue.Spots.push_back(copy);
    }
    Tracking::State::LoadTrackingState(state);
    EXPECT_EQ(state.Session.Metadata.ZoneName, "Quarry");
    // The explicit optional type is needed because nullopt and a plain string literal have no
    // common type for the two branches.
    EXPECT_EQ(state.Session.Metadata.SpotId, twice ? std::nullopt : std::optional<std::string>("quarry"));
  }
}

}  // namespace
