// PreferenceCommands: preference writes with their checkpoint, storage retry, adapter and ExitLag.

#include "Tracking/Source/Engine/PreferenceCommands.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Tracking/Source/Engine/CaptureEvents.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"

#include <limits>

namespace Tracking::PreferenceCommands {

namespace {

using Logic::SessionLedger::TrackingPhase;
using PreferenceRecords::TrackingPreferences;

// Applies preference changes to the state and to disk through one write path: a copy of the
// current preferences is edited, validated, saved under the next revision and only then moved into
// the state. Around that write, a page config may also switch the region's names and prices and
// checkpoint the session, while a capture setting ends the capture run. Writes are refused while a
// preference storage error is held. RetryStorage goes the other way: it reloads both stores into
// the state, which is how that error gets cleared, and may restore the stored active session.
TrackingPreferences WithConfig(TrackingPreferences preferences, const Config::TrackingConfig& config) {
  preferences.Profile.Name = config.ProfileName;
  preferences.Profile.Level = config.ProfileLevel;
  preferences.Profile.ClassName = config.ClassName;
  preferences.Profile.Specialization = config.Specialization;
  preferences.Region = config.Region;
  preferences.FamilyFame = config.FamilyFame;
  preferences.MerchantRing = config.MerchantRing;
  preferences.ValuePack = config.ValuePack;
  preferences.AutoSaveOnExit = config.AutoSaveOnExit;
  preferences.PersistentSession = config.PersistentSession;
  const Config::WindowPreferences& w = config.Window;
  preferences.Shortcut = w.Shortcut;
  preferences.SessionSound = w.SessionSound;
  preferences.AlwaysOnTop = w.AlwaysOnTop;
  preferences.UiScale = w.UiScale;
  preferences.CompanionEnabled = w.CompanionEnabled;
  preferences.CompanionScale = w.CompanionScale;
  preferences.UiFont = w.UiFont;
  preferences.HudEnabled = w.HudEnabled;
  preferences.HudPosition = w.HudPosition;
  preferences.HudDragging = w.HudDragging;
  preferences.HudOpacity = w.HudOpacity;
  preferences.HudX = w.HudX;
  preferences.HudY = w.HudY;
  preferences.HudMonitor = w.HudMonitor;
  return preferences;
}

// Validates and writes the next revision; the state takes them only once saved.
Logic::Expected<void> WritePreferences(State::TrackingState& state, TrackingPreferences preferences) {
  if (auto valid = PreferencesStore::ValidatePreferences(preferences); !valid)
    return Logic::Unexpected(EngineErrors::OperationFailed(StorageError::StorageErrorText(valid.error())));
  // At the largest revision, adding one would wrap to 0 and the new file would look older than the
  // one it replaces.
  if (state.PreferencesRevision == std::numeric_limits<uint64_t>::max())
    return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kPreferenceRevisionOverflow));
  // The state's own revision is raised only after the save succeeds, so a failed save can be
  // repeated with the same number.
  if (auto saved = PreferencesStore::SavePreferences(state.PreferenceStore, state.PreferencesRevision + 1, preferences);
      !saved)
    return Logic::Unexpected(EngineErrors::OperationFailed(StorageError::StorageErrorText(saved.error())));
  state.Preferences = std::move(preferences);
  ++state.PreferencesRevision;
  return {};
}

// The stored error is both the flag and the message: while it is set every write stops here, until
// RetryStorage reads the preferences successfully and resets it.
Logic::Expected<void> RefuseWhileBlocked(const State::TrackingState& state) {
  if (state.PreferenceStorageError) return Logic::Fail(ErrorCodes::kPreferencesBlocked, *state.PreferenceStorageError);
  return {};
}

// Reads the region from the state, so the new preferences must already be there. Names and market
// caches are both switched before CatalogueChanged runs.
void FollowRegion(State::TrackingState& state) {
  ItemNames::BuildItemNameTable(state.ItemNames, state.Preferences.Region);
  Catalogue::ApplyRegionalMarketCaches(state.Catalogue, state.ItemNames.CacheFolder, state.Preferences.Region);
  State::CatalogueChanged(state);
}

// The running or recovery check comes first, so its pause message wins when the preferences are
// blocked as well.
Logic::Expected<void> CaptureSettingChange(const State::TrackingState& state, std::string_view pause_message) {
  if (state.Session.Ledger.Phase == TrackingPhase::Running || state.Recovery)
    return Logic::Fail(ErrorCodes::kPauseRequired, pause_message);
  return RefuseWhileBlocked(state);
}

}  // namespace

Logic::Expected<void> SavePreferencesWithCheckpoint(State::TrackingState& state, const Config::TrackingConfig& config,
                                                    uint64_t now) {
  TRY_VOID(RefuseWhileBlocked(state));
  // A copy, not a reference: WritePreferences replaces state.Preferences, and the comparison below
  // needs the region from before it.
  const std::string old_region = state.Preferences.Region;
  TRY_VOID(WritePreferences(state, WithConfig(state.Preferences, config)));
  // A session that has started keeps the profile it started with; one not yet started follows the
  // preferences.
  if (!state.Session.Metadata.StartedAt)
    state.Session.Metadata.Profile = Session::ProfileFromPreferences(state.Preferences);
  if (state.Preferences.Region != old_region) {
    FollowRegion(state);
    // Must follow FollowRegion, because the spot is worked out from the catalogue that call has
    // just updated.
    Session::RefreshAutoSpot(state.Session, state.Catalogue);
  }
  // An archive that holds an active session is checkpointed too, even when this very config turned
  // PersistentSession off.
  if (state.Preferences.PersistentSession || state.Archive.Active) {
    auto archive = Checkpoint::SaveSessionCheckpoint(state, state.Session, now, Checkpoint::FileIntoHistory::No);
    // Nothing is rolled back here: the new preferences are already on disk and in the state, so
    // the caller gets an error code of its own for this half success.
    if (!archive)
      return Logic::Fail(ErrorCodes::kPreferencesSavedCheckpointFailed,
                         "Preferences were saved, but the session checkpoint failed: " + archive.error().Message);
    state.Archive = std::move(*archive);
  }
  return {};
}

// The tick runs after the save, so it works with the new preferences, and before the snapshot, so
// the reply shows its effects. A failed save or checkpoint returns before both.
Logic::Expected<SnapshotRecords::TrackingSnapshot> Configure(State::TrackingState& state,
                                                             const Config::TrackingConfig& config, uint64_t now) {
  TRY_VOID(SavePreferencesWithCheckpoint(state, config, now));
  CaptureEvents::TickTracking(state, now);
  return Snapshot::BuildTrackingSnapshot(state, now);
}

Logic::Expected<SnapshotRecords::TrackingSnapshot> SetHudPosition(State::TrackingState& state, int32_t x, int32_t y,
                                                                  const std::optional<std::string>& monitor,
                                                                  uint64_t now) {
  Config::TrackingConfig config = State::CurrentTrackingConfig(state);
  // A position that arrives outside a drag is dropped without an error, and the reply is still a
  // normal snapshot.
  if (config.Window.HudPosition == "custom" && config.Window.HudDragging) {
    config.Window.HudX = x;
    config.Window.HudY = y;
    config.Window.HudMonitor = monitor;
    TRY_VOID(SavePreferencesWithCheckpoint(state, config, now));
  }
  return Snapshot::BuildTrackingSnapshot(state, now);
}

Logic::Expected<SnapshotRecords::TrackingSnapshot> RetryStorage(State::TrackingState& state, uint64_t now) {
  auto archive_read = SessionStore::ReadSessionArchive(state.SessionStore);
  // Missing is a successful read of a store with no file, so the archive in memory is emptied.
  // This has to look at the result before the next statement moves it away.
  if (archive_read && std::holds_alternative<StoreAccess::Missing>(*archive_read)) state.Archive = {};
  State::TakeReadOutcome(std::move(archive_read), "session", state.SessionStorageError,
                         [&](SessionArchive::SessionArchive archive) {
                           state.Archive = std::move(archive);
                           state.SessionStorageError.reset();
                         });
  State::TakeReadOutcome(PreferencesStore::ReadPreferences(state.PreferenceStore), "preference",
                         state.PreferenceStorageError, [&](PreferencesStore::LoadedPreferences loaded) {
                           // Revision and preferences are taken together, so the next write counts
                           // on from the revision found in the file.
                           state.PreferencesRevision = loaded.Revision;
                           state.Preferences = std::move(loaded.Preferences);
                           state.PreferenceStorageError.reset();
                         });
  // Runs even when the preference read failed; the region is then the one the state already held.
  FollowRegion(state);
  Session::ActiveSession& session = state.Session;
  // Only a session that never started and has no unsaved change may be replaced; otherwise a retry
  // would throw away live data.
  if (!session.Metadata.StartedAt && !session.Dirty) {
    session.Metadata.Profile = Session::ProfileFromPreferences(state.Preferences);
    // Both stores must be readable: the wish to persist comes from one and the active record from
    // the other.
    const bool usable = !state.SessionStorageError && !state.PreferenceStorageError;
    if (usable && state.Preferences.PersistentSession && state.Archive.Active) {
      auto restored = Session::SessionFromRecord(*state.Archive.Active, session.Selection);
      // The archive and preferences read above stay in the state when the restore fails.
      if (!restored) return Logic::Unexpected(EngineErrors::FromLedgerError(restored.error()));
      state.Session = std::move(*restored);
      // Also keeps a second retry from restoring again, since the check above wants a session that
      // is not dirty.
      state.Session.Dirty = true;
    }
  }
  return Snapshot::BuildTrackingSnapshot(state, now);
}

std::optional<std::string> ReadSelectedCaptureAdapter(const State::TrackingState& state) {
  return state.Preferences.CaptureAdapter;
}

// The capture run ends only after the write succeeded, so a refused or failed change leaves the
// current run going on its old adapter.
Logic::Expected<std::optional<std::string>> ChangeCaptureAdapter(State::TrackingState& state,
                                                                 std::optional<std::string> adapter) {
  TRY_VOID(CaptureSettingChange(state, "Pause before changing the capture adapter."));
  TrackingPreferences preferences = state.Preferences;
  preferences.CaptureAdapter = std::move(adapter);
  TRY_VOID(WritePreferences(state, std::move(preferences)));
  CaptureEvents::EndCaptureRun(state);
  return state.Preferences.CaptureAdapter;
}

Logic::Expected<bool> ChangeExitLag(State::TrackingState& state, bool enabled) {
  TRY_VOID(CaptureSettingChange(state, "Pause before changing the ExitLag compatibility."));
  TrackingPreferences preferences = state.Preferences;
  // Only this field differs from the current preferences; the copy carries the rest through, as
  // WritePreferences always saves a whole record.
  preferences.ExitLag = enabled;
  TRY_VOID(WritePreferences(state, std::move(preferences)));
  CaptureEvents::EndCaptureRun(state);
  return state.Preferences.ExitLag;
}

}  // namespace Tracking::PreferenceCommands
