// State: construction and loading of the tracking state.

#include "Tracking/Source/Engine/State.hpp"

#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Engine/Spot.hpp"

#include <variant>

namespace Tracking::State {
namespace {

// The preferences, read first: restoring the saved session and the region's
// names and prices depend on them. Missing keeps the defaults and revision 0.
void LoadPreferences(TrackingState& state) {
  TakeReadOutcome(PreferencesStore::ReadPreferences(state.PreferenceStore), "preference",
                  state.PreferenceStorageError, [&](PreferencesStore::LoadedPreferences loaded) {
                    state.PreferencesRevision = loaded.Revision;
                    state.Preferences = std::move(loaded.Preferences);
                    // TakeReadOutcome leaves the error text alone for a loaded value, so the
                    // adopting side clears it; otherwise an earlier failure would outlive a
                    // successful retry.
                    state.PreferenceStorageError.reset();
                  });
}

}  // namespace

// The session is settled first and the archive moved into the state last, because the restore and
// the selection both read from it. The selection is taken over even when the active session is not
// restored.
void AdoptLoadedArchive(TrackingState& state, SessionArchive::SessionArchive archive) {
  std::optional<std::string> restore_error;
  if (state.Preferences.PersistentSession && archive.Active) {
    auto restored = Session::SessionFromRecord(*archive.Active, state.Session.Selection);
    if (restored) {
      state.Session = std::move(*restored);
      state.Session.Dirty = true;
    } else {
      restore_error = std::string(Logic::SessionLedger::DisplayText(restored.error()));
    }
  }
  Session::ActiveSession& session = state.Session;
  // Replaces the selection of a restored session as well as a fresh one. The lines below read it,
  // so it comes first.
  session.Selection = Session::SelectionFromArchive(archive);
  // Without this check a restored run would lose the spot, activity and zone it was recorded with
  // to the archive's current selection.
  if (!session.Metadata.StartedAt) {
    Spot::RestartSpotDetection(session.Selection);
    const bool manual = !session.Selection.AutoSpotEnabled;
    // With automatic detection on, the archive's spot id and activity are both ignored: an archive
    // that says Gathering still gives no id and Grinding. With it off, the id may still be empty,
    // and ResolveSpotByName then tries to find it from the zone name.
    session.Metadata.SpotId = manual ? archive.SelectedSpotId : std::nullopt;
    session.Metadata.Activity = manual && archive.SelectedActivity == ArchiveRecords::ActivityType::Gathering
                                    ? ArchiveRecords::ActivityType::Gathering
                                    : ArchiveRecords::ActivityType::Grinding;
    session.Metadata.ZoneName = session.Selection.SelectedZone;
    session.Metadata.MonsterDamageType = session.Selection.SelectedMonsterDamageType;
  }
  state.Archive = std::move(archive);
  // Assigned on success too, where it is empty and so clears the text of an earlier failed read.
  state.SessionStorageError = std::move(restore_error);
}

namespace {

// The session archive, read after the preferences since whether its active
// session is restored depends on them; a missing file keeps the fresh session
// and the empty archive.
void LoadArchive(TrackingState& state) {
  TakeReadOutcome(SessionStore::ReadSessionArchive(state.SessionStore), "session", state.SessionStorageError,
                  [&](SessionArchive::SessionArchive archive) { AdoptLoadedArchive(state, std::move(archive)); });
}

// A zone chosen by hand whose name names exactly one catalogue spot gives
// that spot's id and activity; no match, or several, leaves the name alone.
void ResolveSpotByName(TrackingState& state) {
  ArchiveRecords::SessionMetadata& metadata = state.Session.Metadata;
  if (metadata.SpotId || state.Session.Selection.AutoSpotEnabled) return;
  const auto matches = Spot::FindSpotsByName(state.Catalogue.Spots, metadata.ZoneName);
  if (matches.size() != 1) return;
  metadata.SpotId = matches.front()->Id;
  // The comparison is exact: any other activity text in the catalogue counts as Grinding.
  metadata.Activity = matches.front()->Activity == "gathering" ? ArchiveRecords::ActivityType::Gathering
                                                               : ArchiveRecords::ActivityType::Grinding;
}

}  // namespace

TrackingState CreateTrackingState(const std::filesystem::path& data_folder,
                                  std::optional<std::filesystem::path> cache_folder) {
  TrackingState state;
  // The defaults come first because the catalogue, the item names and the fresh session are built
  // from them, before the stored preferences are known.
  state.Preferences = PreferencesStore::DefaultPreferences();
  state.Catalogue = Catalogue::LoadReferenceCatalogue(cache_folder, state.Preferences.Region);
  // The cache folder is moved away here, so the catalogue, which also needs it, has to be loaded
  // before.
  state.ItemNames = ItemNames::ReportItemAssetStatus(std::move(cache_folder), state.Preferences.Region,
                                                     state.Catalogue);
  state.Session = Session::NewActiveSession(state.Preferences);
  state.SessionStore = StoreFiles::StoreDescriptor{data_folder, StoreFiles::kSessionStoreLimits};
  state.PreferenceStore = StoreFiles::StoreDescriptor{data_folder, StoreFiles::kPreferencesStoreLimits};
  LoadTrackingState(state);
  return state;
}

void LoadTrackingState(TrackingState& state) {
  LoadPreferences(state);
  LoadArchive(state);
  // The session may have been built before the stored preferences were read. One that has started
  // keeps the profile in its metadata.
  if (!state.Session.Metadata.StartedAt)
    state.Session.Metadata.Profile = Session::ProfileFromPreferences(state.Preferences);
  // The stored region may differ from the default one the catalogue was loaded with, so names and
  // prices are redone for the region now in force.
  ItemNames::BuildItemNameTable(state.ItemNames, state.Preferences.Region);
  Catalogue::ApplyRegionalMarketCaches(state.Catalogue, state.ItemNames.CacheFolder,
                                       state.Preferences.Region);
  CatalogueChanged(state);
  // Needs the zone and selection that LoadArchive put into the session. A restored session without
  // a spot id is resolved too.
  ResolveSpotByName(state);
  // Over no loot at all the detection has nothing to weigh: the restarted
  // status ("Waiting for recognized trash loot.") stays as the user's first view.
  if (!state.Session.Ledger.Loot.empty()) Session::RefreshAutoSpot(state.Session, state.Catalogue);
}

Logic::Expected<void> CheckpointIfNeeded(TrackingState& state, uint64_t now) {
  if (!state.Preferences.PersistentSession && !state.Archive.Active) return {};
  // TRY returns the error before the assignment happens, which is how a failed save leaves the
  // archive untouched.
  state.Archive = TRY(Checkpoint::SaveSessionCheckpoint(state, state.Session, now,
                                                        Checkpoint::FileIntoHistory::No));
  return {};
}

void SetPendingCompanionPickup(TrackingState& state,
                               std::span<const CaptureProtocol::PickupEntry> entries) {
  // Replaces a pickup still pending instead of adding to it.
  state.PendingCompanionPickup = PageRecords::CompanionPickupRecord{
      state.Session.Metadata.Id,
      Rows::BuildPickupPreviewItems(entries, state.Catalogue, state.ItemNames, state.Session.Valuation)};
}

CaptureRun::CaptureRunStatusRecord ReportCaptureRunStatus(const TrackingState& state) {
  return CaptureRun::CaptureRunStatus(state.Capture);
}

Config::TrackingConfig CurrentTrackingConfig(const TrackingState& state) {
  const PreferenceRecords::TrackingPreferences& p = state.Preferences;
  // Designated initializers must follow the order in which the fields are declared, and a field
  // left out silently takes its default, so a new preference has to be added here too.
  return Config::TrackingConfig{
      .Window = Config::WindowPreferences{
          .Shortcut = p.Shortcut,
          .SessionSound = p.SessionSound,
          .AlwaysOnTop = p.AlwaysOnTop,
          .UiScale = p.UiScale,
          .CompanionEnabled = p.CompanionEnabled,
          .CompanionScale = p.CompanionScale,
          .UiFont = p.UiFont,
          .HudEnabled = p.HudEnabled,
          .HudPosition = p.HudPosition,
          .HudDragging = p.HudDragging,
          .HudOpacity = p.HudOpacity,
          .HudX = p.HudX,
          .HudY = p.HudY,
          .HudMonitor = p.HudMonitor,
      },
      .ProfileName = p.Profile.Name,
      .ProfileLevel = p.Profile.Level,
      .ClassName = p.Profile.ClassName,
      .Specialization = p.Profile.Specialization,
      .Region = p.Region,
      .FamilyFame = p.FamilyFame,
      .MerchantRing = p.MerchantRing,
      .ValuePack = p.ValuePack,
      .AutoSaveOnExit = p.AutoSaveOnExit,
      .PersistentSession = p.PersistentSession,
  };
}

}  // namespace Tracking::State
