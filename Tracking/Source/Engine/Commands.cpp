// Commands: the request frame, session control, loot edits, spot, buff and history requests.

#include "Tracking/Source/Engine/Commands.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/Overloaded.hpp"
#include "Platform/Source/LocalTime.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/BuffPrices.hpp"
#include "Tracking/Source/Engine/CaptureEvents.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Engine/Graph.hpp"
#include "Tracking/Source/Engine/Pickups.hpp"
#include "Tracking/Source/Engine/PreferenceCommands.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Engine/Spot.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace Tracking::Commands {

namespace {

namespace R = Requests;
using Logic::SessionLedger::TrackingPhase;
using SnapshotResult = Logic::Expected<SnapshotRecords::TrackingSnapshot>;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// How the frame commits a request's edit.
struct Traits {
  // Saves even when persistence is off and no active record exists.
  bool AlwaysCheckpoint = false;
  // Runs automatic spot detection on the edited copy before it is valued.
  bool RerunSpotDetection = false;
  // For edits that change loot or prices by hand, or swap the session, after which the earlier
  // trend points no longer compare.
  bool ResetTrend = false;
  // Ends the capture run, and with it any recovery, once the edited session is in place.
  bool EndCapture = false;
};

// Any activity text other than "gathering" counts as grinding.
ArchiveRecords::ActivityType ActivityOf(const PageRecords::SpotEntry& spot) {
  return spot.Activity == "gathering" ? ArchiveRecords::ActivityType::Gathering
                                      : ArchiveRecords::ActivityType::Grinding;
}

// ---- Session control ----

void StartEdit(const State::TrackingState& state, Session::ActiveSession& copy, uint64_t now,
               const Platform::Runtime::Clock& clock) {
  // Only the first start stamps the time, date label and profile and replaces the valuation with a
  // fresh one holding the current tax settings. Starting again after a pause keeps all of these,
  // so a later preference change does not reprice the session here.
  if (!copy.Metadata.StartedAt) {
    const auto time = clock.WallNow();
    copy.Metadata.StartedAt = Rfc3339::FormatSystemTimeUtc(time);
    copy.Metadata.DateLabel = FormatDateLabel(time);
    copy.Metadata.Profile = Session::ProfileFromPreferences(state.Preferences);
    const auto& p = state.Preferences;
    copy.Valuation = Logic::ValuationSnapshots::ValuationSnapshot{
        .TaxSettings = Logic::ValuationSnapshots::TaxSettings{p.FamilyFame, p.ValuePack, p.MerchantRing}};
  }
  // The session clock runs on the now value, apart from the wall clock used for the labels above.
  Logic::SessionLedger::StartSessionClock(copy.Ledger, now);
  copy.Dirty = true;
}

// The phase is read before pausing, since pausing can change it. Only a session that was running
// becomes dirty; pausing an idle one gives nothing new to save.
Logic::Expected<void> PauseEdit(Session::ActiveSession& copy, uint64_t now) {
  const bool running = copy.Ledger.Phase == TrackingPhase::Running;
  if (auto paused = Logic::SessionLedger::PauseSessionClock(copy.Ledger, now); !paused)
    return Logic::Unexpected(EngineErrors::FromLedgerError(paused.error()));
  if (running) copy.Dirty = true;
  return {};
}

// Starts a new session but carries over the chosen buffs and the selection. In automatic mode the
// old spot is dropped, so detection starts afresh; in manual mode the spot and its activity stay.
Session::ActiveSession ResetEdit(const State::TrackingState& state, const Session::ActiveSession& old) {
  Session::ActiveSession fresh = Session::NewActiveSession(state.Preferences);
  fresh.SelectedBuffs = old.SelectedBuffs;
  fresh.Selection = old.Selection;
  Spot::RestartSpotDetection(fresh.Selection);
  if (fresh.Selection.AutoSpotEnabled) {
    fresh.Metadata.SpotId.reset();
    fresh.Metadata.Activity = ArchiveRecords::ActivityType::Grinding;
  } else {
    fresh.Metadata.SpotId = old.Metadata.SpotId;
    fresh.Metadata.Activity = old.Metadata.Activity;
  }
  // The zone and damage type come from the selection, not from the old metadata, so the new
  // session shows what is selected now.
  fresh.Metadata.ZoneName = fresh.Selection.SelectedZone;
  fresh.Metadata.MonsterDamageType = fresh.Selection.SelectedMonsterDamageType;
  return fresh;
}

// ---- Loot and count edits ----

Logic::Expected<void> EditLootEdit(Session::ActiveSession& copy, const R::EditLoot& edit) {
  std::optional<uint64_t> price;
  // Parsed before the loot changes, so a malformed price is reported ahead of any other work.
  if (edit.UnitPrice) price = TRY(Logic::DecimalText::ParseDecimalU64(*edit.UnitPrice));
  TRY_VOID(Pickups::SetOrRemoveLootItem(copy, edit.ItemId, edit.Quantity));
  // No quantity means the item was removed; its price override is left alone.
  if (!edit.Quantity) return {};
  // A missing unit price is an instruction too: it clears the override, so an edit of the quantity
  // alone must send the price again to keep it.
  auto priced = price ? Logic::ValuationSnapshots::SetPriceOverride(copy.Valuation, edit.ItemId, *price)
                      : Logic::ValuationSnapshots::ClearPriceOverride(copy.Valuation, edit.ItemId);
  if (!priced) return Logic::Unexpected(EngineErrors::FromPriceBaselineError(priced.error()));
  return {};
}

// Keeps the typed count and the automatic count side by side in one stored text, so clearing the
// edit brings the automatic count back. With an automatic count of 120, an edit to 150 shows 150
// as "Edited", and clearing it shows 120 as "Trash pickups".
Logic::Expected<void> SetMonsterCountEdit(Session::ActiveSession& copy, const R::SetMonsterCount& edit) {
  std::optional<uint64_t> count;
  if (edit.Count) count = TRY(Logic::DecimalText::ParseDecimalU64(*edit.Count));
  ArchiveRecords::SessionMetadata& metadata = copy.Metadata;
  Logic::TextChecks::MonsterCounter counter;
  if (metadata.MonsterCounter) counter = TRY(Logic::TextChecks::ParseMonsterCounter(*metadata.MonsterCounter));
  counter.Override = count;
  metadata.MonsterCounter = Logic::TextChecks::FormatMonsterCounter(counter);
  // Tests whether a count is present, not its value, so an edited 0 is shown as 0 and does not
  // fall back to the automatic count.
  const std::optional<uint64_t> shown = count ? count : counter.AutoCount;
  metadata.MonstersDefeated =
      shown ? std::optional(Logic::DecimalText::FormatDecimalU64(*shown)) : std::optional<std::string>();
  metadata.MonsterCountSource = count               ? "Edited"
                                : counter.AutoCount ? "Trash pickups"
                                                    : "Trash pickup evidence unavailable";
  copy.Dirty = true;
  return {};
}

// ---- Spot, buff and history ----

Logic::Expected<void> LoadHistoryEdit(const State::TrackingState& state, Session::ActiveSession& copy,
                                      const R::LoadHistory& load) {
  const Session::ActiveSession& current = state.Session;
  // Only a started session with unsaved changes needs the explicit replace flag; an unstarted one
  // is replaced without asking.
  if (current.Dirty && current.Metadata.StartedAt && !load.ReplaceCurrent)
    return Logic::Fail(ErrorCodes::kReplaceCurrentRequired,
                       "Save the current session or explicitly replace it before loading history.");
  const auto& history = state.Archive.History;
  const auto record = std::find_if(history.begin(), history.end(),
                                   [&](const SessionArchive::SessionRecord& r) { return r.Metadata.Id == load.Id; });
  if (record == history.end()) return Logic::Fail(ErrorCodes::kUnknownSession, "Unknown saved session.");
  // The automatic spot settings stay as the user has them now, while the zone and damage type
  // follow the loaded record.
  Spot::SpotSelection selection = current.Selection;
  selection.SelectedZone = record->Metadata.ZoneName;
  selection.SelectedMonsterDamageType = record->Metadata.MonsterDamageType;
  auto rebuilt = Session::SessionFromRecord(*record, selection);
  if (!rebuilt) return Logic::Unexpected(EngineErrors::FromLedgerError(rebuilt.error()));
  copy = std::move(*rebuilt);
  // Marks the loaded session as unsaved, so loading another record on top of it also needs the
  // replace flag.
  copy.Dirty = true;
  return {};
}

Logic::Expected<void> SelectSpotEdit(const State::TrackingState& state, Session::ActiveSession& copy,
                                     const R::SelectSpot& select) {
  const PageRecords::SpotEntry* spot = Catalogue::FindCatalogueEntry(state.Catalogue, select.SpotId);
  if (spot == nullptr) return Logic::Fail(ErrorCodes::kUnknownSpot, "Unknown spot.");
  // Only a gathering target needs a paused session; a grinding spot can be chosen while the clock
  // runs.
  if (spot->Activity == "gathering" && copy.Ledger.Phase == TrackingPhase::Running)
    return Logic::Fail(ErrorCodes::kPauseRequired, "Pause before changing the activity or spot.");
  // A manual choice turns automatic mode off. The zone and damage type are then written to both
  // the selection, which resets and the archive read, and the metadata, which describes this
  // session.
  Spot::SetAutoSpotMode(copy.Selection, false);
  copy.Selection.SelectedZone = spot->Name;
  copy.Selection.SelectedMonsterDamageType = spot->MonsterDamageType;
  copy.Metadata.SpotId = spot->Id;
  copy.Metadata.ZoneName = spot->Name;
  copy.Metadata.Activity = ActivityOf(*spot);
  copy.Metadata.MonsterDamageType = spot->MonsterDamageType;
  copy.Dirty = true;
  return {};
}

// Turning automatic mode on clears the spot and shows "Auto" until detection, which the commit
// runs next, finds one. Turning it off keeps the current spot and zone.
Logic::Expected<void> AutoSpotEdit(Session::ActiveSession& copy, const R::SetAutoSpotDetection& mode) {
  if (copy.Ledger.Phase == TrackingPhase::Running)
    return Logic::Fail(ErrorCodes::kPauseRequired, "Pause before changing spot selection mode.");
  Spot::SetAutoSpotMode(copy.Selection, mode.Enabled);
  if (mode.Enabled) {
    copy.Selection.SelectedZone = "Auto";
    copy.Selection.SelectedMonsterDamageType.reset();
    copy.Metadata.ZoneName = "Auto";
    copy.Metadata.MonsterDamageType.reset();
    copy.Metadata.Activity = ArchiveRecords::ActivityType::Grinding;
    copy.Metadata.SpotId.reset();
  }
  copy.Dirty = true;
  return {};
}

// Accepts catalogue buffs, plus buffs the catalogue lacks if the session already has them. If the
// session holds A and X, and only X is missing from the catalogue, a request for A, X and B keeps
// the stored A and X and adds a fresh B, with X placed after the catalogue buffs.
Logic::Expected<void> SelectedBuffsEdit(const State::TrackingState& state, Session::ActiveSession& copy,
                                        const R::SetSelectedBuffs& select) {
  const std::set<std::string> unique(select.BuffIds.begin(), select.BuffIds.end());
  // A set smaller than the list reveals a repeated id, which is refused rather than merged.
  if (select.BuffIds.size() > BuffPrices::kMaxSelectedBuffIds || unique.size() != select.BuffIds.size())
    return Logic::Fail(ErrorCodes::kReferenceData, "Invalid selected buff list.");
  auto in_catalogue = [&](const std::string& id) {
    return std::any_of(state.Catalogue.Buffs.begin(), state.Catalogue.Buffs.end(),
                       [&](const PageRecords::BuffSummary& buff) { return buff.Id == id; });
  };
  auto selected = [&](const std::string& id) {
    return std::find_if(copy.SelectedBuffs.begin(), copy.SelectedBuffs.end(),
                        [&](const Logic::BuffCosts::SelectedBuff& buff) { return buff.BuffId == id; });
  };
  std::vector<std::string> known;
  for (const std::string& id : select.BuffIds)
    if (in_catalogue(id)) known.push_back(id);
  std::vector<Logic::BuffCosts::SelectedBuff> result =
      TRY(BuffPrices::ValidateSelectedBuffs(state.Catalogue, known, state.Preferences.Region));
  for (const std::string& id : select.BuffIds) {
    if (in_catalogue(id)) continue;
    const auto kept = selected(id);
    if (kept == copy.SelectedBuffs.end()) return Logic::Fail(ErrorCodes::kReferenceData, "Unknown selected buff.");
    result.push_back(*kept);
  }
  // A buff that was already selected gets its stored entry back in place of the freshly validated
  // one. This reads the old list, so that list may be replaced only after the loop.
  for (Logic::BuffCosts::SelectedBuff& buff : result)
    if (const auto kept = selected(buff.BuffId); kept != copy.SelectedBuffs.end()) buff = *kept;
  copy.SelectedBuffs = std::move(result);
  copy.Dirty = true;
  return {};
}

// Bypasses the session frame, because the live session and the active record are not affected. It
// edits a copy of the archive and installs it only after the save succeeded, so a failed save
// keeps the record in the history.
SnapshotResult DeleteHistory(State::TrackingState& state, const R::DeleteHistory& remove, uint64_t now) {
  SessionArchive::SessionArchive archive = state.Archive;
  const auto record = std::find_if(archive.History.begin(), archive.History.end(),
                                   [&](const SessionArchive::SessionRecord& r) { return r.Metadata.Id == remove.Id; });
  if (record == archive.History.end()) return Logic::Fail(ErrorCodes::kUnknownSession, "Unknown saved session.");
  archive.History.erase(record);
  if (archive.Revision == kMax) return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kArchiveRevisionOverflow));
  ++archive.Revision;
  if (auto saved = SessionStore::SaveSessionArchive(state.SessionStore, archive, state.SessionSaves); !saved)
    return Logic::Unexpected(EngineErrors::OperationFailed(StorageError::StorageErrorText(saved.error())));
  state.Archive = std::move(archive);
  return Snapshot::BuildTrackingSnapshot(state, now);
}

// ---- The frame ----

// Commits an edited copy in an order that keeps a failure harmless: spot
// detection and the valuation gate run before any file is written, the
// checkpoint before the copy replaces the session, and the trend reset, the
// capture end and the snapshot only once the copy is in.
SnapshotResult Commit(State::TrackingState& state, Session::ActiveSession copy, const Traits& traits, bool archive,
                bool close, uint64_t now) {
  // Detection comes first because it can change the spot that the checkpoint and snapshot then
  // carry.
  if (traits.RerunSpotDetection) Session::RefreshAutoSpot(copy, state.Catalogue);
  const Pickups::ValuedSession valued = TRY(Pickups::ValueSessionAt(copy, now));
  // The trend and graph grow only when the session is being filed. The point is added to the copy
  // before the checkpoint, so the filed record includes it.
  if (archive) {
    const auto trash = Rows::SumTrashQuantity(valued.Loot.Lines, state.Catalogue);
    const auto trend = Trend::UpdateSessionTrend(state.Trend, copy.Metadata.Id, valued.Report.ElapsedTime,
                                                 valued.Profit.KnownProfit, static_cast<__int128>(trash),
                                                 !valued.Report.Loot.empty());
    Graph::AppendGraphPoint(copy.Metadata.SilverPerHourGraph, trend.Points);
  }
  // An existing active record forces a save even with persistence off; otherwise the file would
  // keep a state the session has left behind.
  const bool checkpoint = archive || traits.AlwaysCheckpoint || state.Preferences.PersistentSession || close ||
                          state.Archive.Active.has_value();
  if (checkpoint) {
    const auto file = archive ? Checkpoint::FileIntoHistory::Yes : Checkpoint::FileIntoHistory::No;
    state.Archive = TRY(Checkpoint::SaveSessionCheckpoint(state, copy, now, file));
    // Reached only after a successful save, and only filing clears the flag: an active checkpoint
    // alone leaves the session unsaved as far as the history is concerned.
    if (archive) copy.Dirty = false;
  }
  state.Session = std::move(copy);
  if (traits.ResetTrend) Trend::ResetSessionTrend(state.Trend);
  // Runs after the new session is installed, so a failed edit or checkpoint leaves the capture run
  // and any recovery going.
  if (traits.EndCapture) CaptureEvents::EndCaptureRun(state);
  if (state.Session.Ledger.Phase == TrackingPhase::Running) state.AwaitingResume = false;
  return Snapshot::BuildTrackingSnapshot(state, now);
}

// The archive flag an edit returns: whether the checkpoint also files the
// session into the history.
using Edited = Logic::Expected<bool>;

// The archive flag of an edit that never files the session.
Edited Unfiled(Logic::Expected<void> edited) {
  // Passes the edit's error on unchanged; on success the frame gets false and so does not file the
  // session.
  if (!edited) return Logic::Unexpected(std::move(edited).error());
  return false;
}

// Runs `edit` on a copy of the session, so that a failing edit leaves the
// session as it was, then commits the copy.
template <class Edit>
SnapshotResult EditAndCommit(State::TrackingState& state, uint64_t now, const Traits& traits, Edit edit,
                             bool close = false) {
  // The edit returns the archive flag or an error. On an error the copy is discarded and neither
  // file nor state has been changed by the frame.
  Session::ActiveSession copy = state.Session;
  const bool archive = TRY(edit(copy));
  return Commit(state, std::move(copy), traits, archive, close, now);
}

}  // namespace

// Gives a local 12-hour label: seven minutes and nine seconds past midnight on 5 March 2024
// becomes "3/5/2024, 12:07:09 AM". Hours 0 and 12 both print as 12 and 13 prints as 1. The month
// counts from 0 and the year from 1900, hence the additions.
std::string FormatDateLabel(std::chrono::system_clock::time_point time) {
  const std::tm local = Platform::LocalTime::LocalCalendarTime(time);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%d, %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, hour, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
  return text;
}

// Dispatches one request. Edits of the session go through the shared frame, while preference,
// storage and history deletion requests do their own saving.
Logic::Expected<SnapshotRecords::TrackingSnapshot> ApplyCommandRequest(State::TrackingState& state,
                                                                      R::CommandRequest request, uint64_t now,
                                                                      const Platform::Runtime::Clock& clock) {
  // Cleared for every request, even one that is then refused, so an earlier pickup is not
  // announced again with this reply.
  state.PendingCompanionPickup.reset();
  // Checked before dispatch, so no request changes anything when the revision can no longer rise
  // for a new snapshot.
  if (state.SnapshotRevision == kMax)
    return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kSnapshotRevisionOverflow));
  using Copy = Session::ActiveSession;
  const auto edit = [&](const Traits& traits, auto change) { return EditAndCommit(state, now, traits, change); };
  return std::visit(
      Logic::Overloaded{
          [&](const R::Read&) { return Snapshot::BuildTrackingSnapshot(state, now); },
          [&](const R::Configure& r) { return PreferenceCommands::Configure(state, r.Config, now); },
          [&](const R::SetHudPosition& r) {
            return PreferenceCommands::SetHudPosition(state, r.X, r.Y, r.Monitor, now);
          },
          [&](const R::RetryStorage&) { return PreferenceCommands::RetryStorage(state, now); },
          [&](const R::DeleteHistory& r) { return DeleteHistory(state, r, now); },
          [&](const R::Pickup&) -> SnapshotResult {
            return Logic::Fail(ErrorCodes::kDevelopmentDisabled, "Synthetic pickups are unavailable in release.");
          },
          [&](const R::DevelopmentLoot&) -> SnapshotResult {
            return Logic::Fail(ErrorCodes::kDevelopmentDisabled, "Development loot is unavailable in this build.");
          },
          [&](const R::Start&) {
            // Starting during a recovery gives up on it: the run ends and the loot held back is
            // dropped. Without a recovery the capture run is left alone.
            return edit({.EndCapture = state.Recovery.has_value()}, [&](Copy& copy) -> Edited {
              StartEdit(state, copy, now, clock);
              return false;
            });
          },
          [&](const R::Pause&) {
            return edit({.EndCapture = true}, [&](Copy& copy) { return Unfiled(PauseEdit(copy, now)); });
          },
          [&](const R::Close&) {
            // Ends the run before the commit, so capture stops even if pausing or saving then
            // fails.
            CaptureEvents::EndCaptureRun(state);
            const auto close = [&](Copy& copy) -> Edited {
              TRY_VOID(PauseEdit(copy, now));
              // Evaluated after the pause, which marks a running session dirty. Closing while
              // running therefore files the session whenever automatic saving is on.
              return state.Preferences.AutoSaveOnExit && copy.Dirty && copy.Metadata.StartedAt.has_value();
            };
            return EditAndCommit(state, now, {.AlwaysCheckpoint = true}, close, true);
          },
          [&](const R::Save&) {
            // Saving a session that never started is no error; it is simply not filed.
            return edit({}, [](Copy& copy) -> Edited { return copy.Metadata.StartedAt.has_value(); });
          },
          [&](const R::Reset&) {
            // The checkpoint is forced, so an active record of the old session does not outlive
            // the reset.
            return edit({.AlwaysCheckpoint = true, .EndCapture = true}, [&](Copy& copy) -> Edited {
              copy = ResetEdit(state, copy);
              return false;
            });
          },
          [&](const R::SetLootQuantity& r) {
            // Detection runs again because the changed loot may point to another spot.
            return edit({.RerunSpotDetection = true, .ResetTrend = true}, [&](Copy& copy) {
              return Unfiled(Pickups::SetOrRemoveLootItem(copy, r.ItemId, r.Quantity));
            });
          },
          [&](const R::EditLoot& r) {
            return edit({.RerunSpotDetection = true, .ResetTrend = true},
                        [&](Copy& copy) { return Unfiled(EditLootEdit(copy, r)); });
          },
          [&](const R::SetMonsterCount& r) {
            // With no traits set, the edit is saved only when persistence is on or an active
            // record exists.
            return edit({}, [&](Copy& copy) { return Unfiled(SetMonsterCountEdit(copy, r)); });
          },
          [&](const R::LoadHistory& r) {
            // The running capture belongs to the session being replaced, so it must not feed the
            // loaded one.
            return edit({.ResetTrend = true, .EndCapture = true},
                        [&](Copy& copy) { return Unfiled(LoadHistoryEdit(state, copy, r)); });
          },
          [&](const R::SelectSpot& r) {
            return edit({.AlwaysCheckpoint = true, .EndCapture = true},
                        [&](Copy& copy) { return Unfiled(SelectSpotEdit(state, copy, r)); });
          },
          [&](const R::SetAutoSpotDetection& r) {
            return edit({.AlwaysCheckpoint = true, .RerunSpotDetection = true, .EndCapture = true},
                        [&](Copy& copy) { return Unfiled(AutoSpotEdit(copy, r)); });
          },
          [&](const R::SetSelectedBuffs& r) {
            return edit({.ResetTrend = true}, [&](Copy& copy) { return Unfiled(SelectedBuffsEdit(state, copy, r)); });
          },
      },
      request);
}

}  // namespace Tracking::Commands
