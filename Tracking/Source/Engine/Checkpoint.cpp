// Checkpoint: the archive's next version and its refusals.

#include "Tracking/Source/Engine/Checkpoint.hpp"

#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"

#include <algorithm>
#include <limits>

namespace Tracking::Checkpoint {
namespace {

constexpr std::string_view kRecoveryRequiredMessage =
    "Preferences are unavailable. The existing active checkpoint is preserved; repair preferences "
    "and retry storage before replacing it.";
constexpr std::string_view kHistoryLimitMessage = "History limit reached. The session remains available.";

// The selection is stored on the archive itself as well as in the session's record, so it survives
// when no active record is written.
void CopySelection(SessionArchive::SessionArchive& archive, const Session::ActiveSession& session) {
  archive.SelectedSpotId = session.Metadata.SpotId;
  archive.SelectedActivity = session.Metadata.Activity;
  archive.SelectedZone = session.Selection.SelectedZone;
  archive.SelectedMonsterDamageType = session.Selection.SelectedMonsterDamageType;
  archive.AutoSpotEnabled = session.Selection.AutoSpotEnabled;
  archive.AutoSpotLocked = session.Selection.AutoSpotLocked;
}

// Replaces the record of the same session where it stands, else puts the
// record first unless the history is full.
Logic::Expected<void> FileRecord(std::vector<SessionArchive::SessionRecord>& history,
                                 const SessionArchive::SessionRecord& record, uint64_t history_limit) {
  // Matching by session id makes repeated saves of one session update a single record. With a
  // limit of 100 and 100 records, saving a known session still works, while a new one is refused.
  const auto same = std::find_if(history.begin(), history.end(), [&](const SessionArchive::SessionRecord& stored) {
    return stored.Metadata.Id == record.Metadata.Id;
  });
  if (same != history.end()) {
    *same = record;
    return {};
  }
  if (history.size() >= history_limit) return Logic::Fail(ErrorCodes::kHistoryLimit, kHistoryLimitMessage);
  // New records go to the front, so the history runs from newest to oldest filing.
  history.insert(history.begin(), record);
  return {};
}

}  // namespace

Logic::Expected<SessionArchive::SessionArchive> SaveSessionCheckpoint(const State::TrackingState& state,
                                                              const Session::ActiveSession& session,
                                                              uint64_t now, FileIntoHistory file) {
  // Only an existing active record is protected here; with none, unavailable preferences do not
  // stop the save.
  if (state.PreferenceStorageError && state.Archive.Active)
    return Logic::Fail(ErrorCodes::kRecoveryRequired, kRecoveryRequiredMessage);
  if (state.SessionStorageError) return Logic::Fail(ErrorCodes::kStorageBlocked, *state.SessionStorageError);

  // All edits go to a copy, so any refusal or failed save below leaves the state's archive as it
  // was.
  SessionArchive::SessionArchive archive = state.Archive;
  CopySelection(archive, session);
  SessionArchive::SessionRecord record = TRY(Session::BuildSessionReport(session, now));
  const bool started = session.Metadata.StartedAt.has_value();
  // A session that never started is not filed, even on request. Filing copies the record, which
  // must happen before it is moved into the active slot below.
  if (file == FileIntoHistory::Yes && started)
    TRY_VOID(FileRecord(archive.History, record, state.SessionStore.Limits.HistoryRecords));
  // Saving with persistence off, or before the first start, removes an older active record rather
  // than keeping it.
  if (state.Preferences.PersistentSession && started) {
    archive.Active = std::move(record);
  } else {
    archive.Active.reset();
  }
  // Each saved version has a higher revision than the last, so the counter must stop here instead
  // of wrapping to 0.
  if (archive.Revision == std::numeric_limits<uint64_t>::max())
    return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kArchiveRevisionOverflow));
  ++archive.Revision;
  auto saved = SessionStore::SaveSessionArchive(state.SessionStore, archive, state.SessionSaves);
  if (!saved) return Logic::Unexpected(EngineErrors::OperationFailed(StorageError::StorageErrorText(saved.error())));
  return archive;
}

// The stored text makes later checkpoints fail with StorageBlocked, whose message is that same
// text. Skipping that code keeps the prefix from being wrapped around itself again and again.
void RecordCheckpointFailure(State::TrackingState& state, const Logic::CommandError& error) {
  if (error.Code == ErrorCodes::kStorageBlocked) return;
  state.SessionStorageError = "Checkpoint failed: " + error.Message + ". Repair the problem and retry storage.";
}

}  // namespace Tracking::Checkpoint
