// Checkpoint: history filing and its limit, the active checkpoint, and the
// refusals that leave the stored archive as it was. Real files in a temp folder.

#include "Tracking/Source/Engine/Checkpoint.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tracking::StateFixtures;
using Tracking::Checkpoint::FileIntoHistory;
using Tracking::Checkpoint::SaveSessionCheckpoint;
using Tracking::State::TrackingState;
using Platform::TestFolder::TestFolder;

// Runs checkpoints against a real archive file and compares the returned archive or error, the
// archive held in the state, and the file on disk. SaveSessionCheckpoint hands back a new archive
// without touching the state, so its tests read `result`; CheckpointIfNeeded installs the new
// archive itself, so its tests read `state.Archive`. A failure becomes the stored text through a
// separate call to RecordCheckpointFailure, and the next periodic checkpoint is then refused with
// that text.
constexpr const char* kStartedAt = "2026-12-18T10:00:00Z";

// StartedAt is what makes this session fit to be filed or kept active: the never-started test
// clears that one field and gets neither.
TrackingState StartedState(const TestFolder& folder) {
  TrackingState state = FixtureState(folder.Path());
  AddLoot(state, kValuable, 2, 100);
  SetElapsed(state, 60'000);
  state.Session.Metadata.StartedAt = kStartedAt;
  state.Session.Metadata.DateLabel = "12/18/2026, 10:00:00 AM";
  return state;
}

// `count` stored sessions with ids "h0", "h1", ...
void FillHistory(TrackingState& state, size_t count) {
  // One report is built and then stored again and again under a changed id, so the records differ
  // from each other in nothing but their ids.
  auto record = Tracking::Session::BuildSessionReport(state.Session, 0);
  ASSERT_TRUE(record.has_value());
  for (size_t i = 0; i < count; ++i) {
    // These ids must differ from the session's own, because a record with the same id is replaced
    // instead of added.
    record->Metadata.Id = "h" + std::to_string(i);
    state.Archive.History.push_back(*record);
  }
}

// The name must be the one the engine writes; otherwise the checks that no file exists would pass
// whatever happened.
std::filesystem::path ArchiveFile(const TestFolder& folder) { return folder / "sessions.qxdata"; }

// Filing here would make 1001 records. The refusal leaves no file behind, so the limit is checked
// before anything is written.
TEST(Checkpoint, FullHistoryRefusesANewSession) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  FillHistory(state, 1000);
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::Yes);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            Logic::NewCommandError("HistoryLimit", "History limit reached. The session remains available."));
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile(folder)));
}

// 999 stored records plus this one make exactly 1000, which is still allowed, and the new record
// goes to the front.
TEST(Checkpoint, OneBelowTheLimitFilesTheSessionFirst) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  FillHistory(state, 999);
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::Yes);
  ASSERT_TRUE(result.has_value()) << result.error().Message;
  ASSERT_EQ(result->History.size(), 1000u);
  EXPECT_EQ(result->History.front().Metadata.Id, state.Session.Metadata.Id);
  // The returned archive carries the state's revision plus one, 0 + 1.
  EXPECT_EQ(result->Revision, 1u);
  EXPECT_EQ(state.Archive.Revision, 0u);  // The caller installs it.
  EXPECT_TRUE(std::filesystem::exists(ArchiveFile(folder)));
}

// Filing goes by id: a match at index 1 is overwritten there, so three records stay three and
// their order holds.
TEST(Checkpoint, SavingAgainReplacesTheRecordWhereItStands) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  FillHistory(state, 3);
  state.Archive.History[1].Metadata.Id = state.Session.Metadata.Id;
  // The stored copies were built with the earlier zone name, so the new name shows that the record
  // was really rewritten.
  state.Session.Metadata.ZoneName = "Changed";
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::Yes);
  ASSERT_TRUE(result.has_value()) << result.error().Message;
  ASSERT_EQ(result->History.size(), 3u);
  EXPECT_EQ(result->History[1].Metadata.ZoneName, "Changed");
}

// Both filing and the active record are asked for here, yet the missing start stamp overrules
// both, and the call still succeeds.
TEST(Checkpoint, ANeverStartedSessionIsNeitherFiledNorActive) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  state.Session.Metadata.StartedAt.reset();
  state.Preferences.PersistentSession = true;
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::Yes);
  ASSERT_TRUE(result.has_value()) << result.error().Message;
  EXPECT_TRUE(result->History.empty());
  EXPECT_FALSE(result->Active.has_value());
}

TEST(Checkpoint, ActiveFollowsThePersistentSessionPreference) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  state.Preferences.PersistentSession = true;
  ASSERT_TRUE(Tracking::State::CheckpointIfNeeded(state, 0).has_value());
  ASSERT_TRUE(state.Archive.Active.has_value());
  EXPECT_EQ(state.Archive.Active->Metadata.Id, state.Session.Metadata.Id);
  EXPECT_EQ(state.Archive.SelectedZone, state.Session.Selection.SelectedZone);
  // Switched off: the next periodic checkpoint removes the active record.
  state.Preferences.PersistentSession = false;
  // The active record left in the archive is reason enough to write, even with the preference off;
  // without this write it would stay in the archive.
  ASSERT_TRUE(Tracking::State::CheckpointIfNeeded(state, 0).has_value());
  EXPECT_FALSE(state.Archive.Active.has_value());
  EXPECT_EQ(state.Archive.Revision, 2u);
  // Neither the preference nor an active record: nothing is written.
  ASSERT_TRUE(Tracking::State::CheckpointIfNeeded(state, 0).has_value());
  EXPECT_EQ(state.Archive.Revision, 2u);
}

TEST(Checkpoint, AFailedPeriodicCheckpointBlocksTheNextOnes) {
  TestFolder folder;
  TrackingState stored = StartedState(folder);
  stored.Archive.Revision = 4;  // The file on disk holds revision 5.
  // Saving from revision 4 writes 4 + 1 = 5 to disk, while `stored` itself keeps 4.
  ASSERT_TRUE(SaveSessionCheckpoint(stored, stored.Session, 0, FileIntoHistory::No).has_value());
  const std::string bytes = TestFolder::ReadFile(ArchiveFile(folder));

  // A second state over the same folder still has revision 0, so it proposes 1 and is refused as
  // older than the 5 on disk.
  TrackingState state = StartedState(folder);
  state.Preferences.PersistentSession = true;
  const auto failed = Tracking::State::CheckpointIfNeeded(state, 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Code, "OperationFailed");
  Tracking::Checkpoint::RecordCheckpointFailure(state, failed.error());
  const std::string expected =
      "Checkpoint failed: StaleRevision { Stored: 5, Proposed: 1 }. Repair the problem and retry storage.";
  EXPECT_EQ(state.SessionStorageError, expected);

  const auto blocked = Tracking::State::CheckpointIfNeeded(state, 0);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), Logic::NewCommandError("StorageBlocked", expected));
  // Recording the blocked error must not wrap the text a second time, or each retry would put
  // another "Checkpoint failed:" in front.
  Tracking::Checkpoint::RecordCheckpointFailure(state, blocked.error());
  EXPECT_EQ(state.SessionStorageError, expected);
  EXPECT_EQ(TestFolder::ReadFile(ArchiveFile(folder)), bytes);
}

TEST(Checkpoint, FailureTextKeepsTheMessageAsItIs) {
  TrackingState state = FixtureState();
  Tracking::Checkpoint::RecordCheckpointFailure(state, Logic::NewCommandError("OperationFailed", "Disk full."));
  // The message's own full stop stays in front of the one the sentence adds, hence the two in a
  // row.
  EXPECT_EQ(state.SessionStorageError, "Checkpoint failed: Disk full.. Repair the problem and retry storage.");
}

// The refusal needs both a preference storage error and an active record in the archive; dropping
// the record alone lets the same call through.
TEST(Checkpoint, UnavailablePreferencesProtectTheActiveRecord) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  state.PreferenceStorageError = "Unsupported preference version 2.";
  state.Archive.Active = Tracking::Session::BuildSessionReport(state.Session, 0).value();
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::No);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Code, "RecoveryRequired");
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile(folder)));
  // Without an active record the checkpoint goes on.
  state.Archive.Active.reset();
  EXPECT_TRUE(SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::No).has_value());
}

TEST(Checkpoint, ExhaustedRevisionWritesNothing) {
  TestFolder folder;
  TrackingState state = StartedState(folder);
  // One more than this value would wrap to 0 and make the newest archive look like the oldest.
  state.Archive.Revision = std::numeric_limits<uint64_t>::max();
  const auto result = SaveSessionCheckpoint(state, state.Session, 0, FileIntoHistory::No);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Logic::NewCommandError("OperationFailed", "Archive revision overflow."));
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile(folder)));
}

}  // namespace
