#pragma once
// State: `TrackingState`, the one record of everything the tracking engine
// knows (session, capture run and recovery, rate trend, session archive and
// preferences with their stores, catalogue and item names, storage error
// texts, revisions), its construction from the data folder, and the small
// operations the engine's parts share. Owned by the tracking worker thread
// alone; nothing in it is shared or locked. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Logic/Source/Overloaded.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"
#include "Tracking/Source/Capture/Recovery.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Source/Engine/Session.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"
#include "Tracking/Source/Engine/Trend.hpp"
#include "Tracking/Source/Storage/StoreAccess.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Tracking::State {

struct TrackingState {
  std::optional<PageRecords::CompanionPickupRecord> PendingCompanionPickup;
  Trend::SessionTrend Trend;
  CaptureRun::CaptureRunState Capture;
  std::optional<uint64_t> LastCaptureEventAt;
  std::optional<std::pair<uint64_t, uint64_t>> ProductiveCounters;  // Closed, Replaced.
  std::optional<Recovery::RecoveryContext> Recovery;
  Session::ActiveSession Session;
  SessionArchive::SessionArchive Archive;
  PreferenceRecords::TrackingPreferences Preferences;
  StoreFiles::StoreDescriptor SessionStore;
  StoreFiles::StoreDescriptor PreferenceStore;
  std::optional<std::string> SessionStorageError;     // While present, no checkpoint is written.
  std::optional<std::string> PreferenceStorageError;  // While present, no preference save is tried.
  Catalogue::ItemNameTable ItemNames;
  Catalogue::ReferenceCatalogue Catalogue;
  Catalogue::ItemNameMemo ReloadedNames;  // What the price reloads' item names keep; no meaning of its own.
  uint64_t RecoveryGeneration = 0;  // Saturates.
  uint64_t PreferencesRevision = 0;
  uint64_t SnapshotRevision = 0;
  bool AwaitingResume = false;
  Rows::IconKeyCache DerivedIconKeys;  // A cache of the loot rows; no meaning of its own.
  // The last snapshot's rows; no meaning of its own. Whatever changes the
  // catalogue or the item names clears it (CatalogueChanged).
  Rows::RowCache SnapshotRows;
  // What the archive saves keep between them; no meaning of its own, so a
  // save through a const state may still refresh it.
  mutable SessionStore::SaveCache SessionSaves;
};

inline std::string UnsupportedVersionText(std::string_view what, uint32_t version) {
  return "Unsupported " + std::string(what) + " version " + std::to_string(version) + ".";
}

// Every outcome of a store read but Loaded becomes the store's error text
// (none for a missing file); a loaded value goes to `adopt`. Usable for the
// preferences as for the archive, at start and on RetryStorage.
template <class T, class Adopt>
void TakeReadOutcome(StoreFiles::StoreExpected<StoreAccess::StoreReadOutcome<T>> read, std::string_view what,
                     std::optional<std::string>& error, Adopt adopt) {
  if (!read) {
    error = StorageError::StorageErrorText(read.error());
    return;
  }
  std::visit(Logic::Overloaded{
                 [&](const StoreAccess::Missing&) { error.reset(); },
                 [&](StoreAccess::Loaded<T>& loaded) { adopt(std::move(loaded.Value)); },
                 [&](const StoreAccess::Unreadable& unreadable) {
                   error = StorageError::StorageErrorText(unreadable.Error);
                 },
                 [&](const StoreAccess::UnsupportedVersion& unsupported) {
                   error = UnsupportedVersionText(what, unsupported.Version);
                 },
             },
             *read);
}

// Builds the state from the default preferences, the catalogue and item
// names of the cache folder and a fresh session, then loads the stores of
// the data folder. Never fails: every problem ends up in a storage error
// text or the asset status.
TrackingState CreateTrackingState(const std::filesystem::path& data_folder,
                                  std::optional<std::filesystem::path> cache_folder);

// Reads the preferences and the session archive into the state, restores a
// persistent active session, and brings profile, names, prices and spot in
// line with them.
void LoadTrackingState(TrackingState& state);

// The part of the loading that takes a readable archive: restores the active
// session when the persistent session preference is on (a record that fails
// its checks leaves its ledger error's name as the session storage error, the
// fresh session, and the record in the archive, where no checkpoint can
// overwrite it), takes the archive's selection and, for a session that never
// ran, its spot, activity and zone.
void AdoptLoadedArchive(TrackingState& state, SessionArchive::SessionArchive archive);

// Writes the periodic checkpoint (no history filing) when the persistent
// session preference is on or the archive holds an active session; else
// does nothing. On failure the archive stays as it was.
Logic::Expected<void> CheckpointIfNeeded(TrackingState& state, uint64_t now);

// The pickup to hand to the companion at the next publish: one preview item
// per entry, in entry order, valued with the session's valuation.
void SetPendingCompanionPickup(TrackingState& state,
                               std::span<const CaptureProtocol::PickupEntry> entries);

// The state side of the capture status query: the capture run's status.
CaptureRun::CaptureRunStatusRecord ReportCaptureRunStatus(const TrackingState& state);

// To call after the catalogue or the item names changed: the cached rows
// that showed them are built again.
inline void CatalogueChanged(TrackingState& state) { state.SnapshotRows.Clear(); }

// The settings of the current preferences as the pages exchange them.
Config::TrackingConfig CurrentTrackingConfig(const TrackingState& state);

}  // namespace Tracking::State
