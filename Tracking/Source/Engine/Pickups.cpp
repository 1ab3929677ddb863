// Pickups: the pickup branch, the monster count, the valuation gate and loot edits.

#include "Tracking/Source/Engine/Pickups.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Engine/CaptureRecovery.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"

#include <limits>

namespace Tracking::Pickups {

namespace {

using CaptureRun::CaptureStage;
using Logic::SessionLedger::TrackingPhase;
// Turns captured pickup events into loot, prices and a monster count, and commits them to the
// tracking state. An event passes the stage, sequence and recovery checks, then is applied to a
// copy of the session, which must pass the storage limits and be valued without error. Only then
// is the copy checkpointed, if the session is persisted, and moved into the state, so a refused
// event leaves the live session as it was. Loot edits and price lookups for other callers share
// the same ledger and baseline rules.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// An item's trash status is known when its record has a boolean "trash" or
// the category table lists it.
bool IsTrashKnown(const Catalogue::ReferenceCatalogue& catalogue, uint32_t item_id) {
  if (catalogue.Tooltips.contains(item_id)) return true;
  const auto row = catalogue.MarketRows.find(item_id);
  if (row == catalogue.MarketRows.end()) return false;
  const Json::Value* trash = row->second.Find("trash");
  return trash != nullptr && trash->AsBool() != nullptr;
}

// The monster count, once the entries are in the loot: one defeated monster
// per event holding trash. Gathering counts nothing, and after one event
// without instance grouping automatic counting stays off for the session.
Logic::Expected<void> CountMonsters(const State::TrackingState& state, Session::ActiveSession& session,
                                    Logic::TextChecks::MonsterCounter& counter,
                                    CaptureProtocol::PickupBoundary boundary,
                                    std::span<const CaptureProtocol::PickupEntry> entries) {
  ArchiveRecords::SessionMetadata& metadata = session.Metadata;
  if (metadata.Activity == ArchiveRecords::ActivityType::Gathering) return {};
  bool trash = false;
  bool all_known = true;
  for (const CaptureProtocol::PickupEntry& entry : entries) {
    trash = trash || Catalogue::IsTrashItem(state.Catalogue, entry.ItemId);
    all_known = all_known && IsTrashKnown(state.Catalogue, entry.ItemId);
  }
  if (boundary == CaptureProtocol::PickupBoundary::UngroupedEntry)
    metadata.CaptureDiagnostics["InstanceEvidenceUnavailable"] = "1";
  // Tests the stored flag, not this event's boundary, so a flag set by an earlier event also
  // clears the count. An edited override is left alone.
  if (metadata.CaptureDiagnostics.contains("InstanceEvidenceUnavailable")) {
    counter.AutoCount.reset();
  } else if (trash) {
    // An empty count never equals the maximum, so only a count with no room for one more fails
    // here.
    if (counter.AutoCount == kMax) return Logic::Fail(ErrorCodes::kCountOverflow, "Monster count exceeds its range.");
    // Adds one however many trash entries the event holds: an empty count becomes 1, and 4 becomes
    // 5.
    counter.AutoCount = counter.AutoCount.value_or(0) + 1;
  } else if (!metadata.LegacyEvidence && all_known && !counter.AutoCount) {
    // Zero is claimed only when the trash status of every entry is known; otherwise the count
    // stays empty, which is shown as unavailable evidence, not as no monsters.
    counter.AutoCount = 0;
  }
  return {};
}

// Prefers the full stored counter. A session with only a plain total keeps it as an override: "12"
// gives Override 12, and a later trash pickup sets AutoCount to 1 while 12 stays on display.
Logic::Expected<Logic::TextChecks::MonsterCounter> ReadCounter(const ArchiveRecords::SessionMetadata& metadata) {
  if (metadata.MonsterCounter) return Logic::TextChecks::ParseMonsterCounter(*metadata.MonsterCounter);
  Logic::TextChecks::MonsterCounter counter;
  if (metadata.MonstersDefeated) counter.Override = TRY(Logic::DecimalText::ParseDecimalU64(*metadata.MonstersDefeated));
  return counter;
}

}  // namespace

namespace {

// Profit needs both the loot value and the buff cost, so it comes last, and the report is moved
// into the result only after all three have read it. The first failure ends the valuation.
Logic::Expected<ValuedSession> ValueReport(Logic::SessionLedger::ValuationReport report) {
  auto loot = Logic::LootValues::ValueLoot(report.Loot, report.Valuation);
  if (!loot) return Logic::Unexpected(EngineErrors::FromValuationError(loot.error()));
  auto cost = Logic::BuffCosts::ComputeBuffCost(report.SelectedBuffs, report.ElapsedTime);
  if (!cost) return Logic::Unexpected(EngineErrors::FromBuffCostError(cost.error()));
  auto profit = Logic::BuffCosts::ComputeProfit(*loot, *cost, report.ElapsedTime);
  if (!profit) return Logic::Unexpected(EngineErrors::FromBuffCostError(profit.error()));
  return ValuedSession{std::move(report), std::move(*loot), *profit};
}

}  // namespace

Logic::Expected<ValuedSession> ValueSessionAt(const Session::ActiveSession& session, uint64_t now) {
  return ValueReport(TRY(Session::ReportAt(session, now)));
}

// Runs the full valuation for its errors alone and discards the result. The record is checked
// against the store's limits first, because valuing moves the report out of it.
Logic::Expected<void> ProveSessionValuable(const State::TrackingState& state, const Session::ActiveSession& session,
                                           uint64_t now) {
  SessionArchive::SessionRecord record = TRY(Session::BuildSessionReport(session, now));
  if (auto valid = SessionArchive::ValidateSessionRecord(record, state.SessionStore.Limits); !valid)
    return Logic::Unexpected(EngineErrors::OperationFailed(StorageError::StorageErrorText(valid.error())));
  TRY(ValueReport(std::move(record.Report)));
  return {};
}

// Works on its own copy of the session and returns it, so an error in any step drops the partial
// edit. The caller decides whether to store the result.
Logic::Expected<Session::ActiveSession> RecordPickupLoot(const State::TrackingState& state,
                                                         Session::ActiveSession session, std::string_view run_id,
                                                         uint64_t sequence, CaptureProtocol::PickupBoundary boundary,
                                                         std::span<const CaptureProtocol::PickupEntry> entries,
                                                         uint64_t now) {
  Logic::TextChecks::MonsterCounter counter = TRY(ReadCounter(session.Metadata));
  counter.CaptureEpoch = std::string(run_id);
  counter.LastSequence = sequence;
  for (const CaptureProtocol::PickupEntry& entry : entries) {
    const uint64_t quantity = TRY(Logic::DecimalText::ParseDecimalU64(entry.Quantity));
    if (auto added = Logic::SessionLedger::AddLootQuantity(session.Ledger, entry.ItemId, quantity); !added)
      return Logic::Unexpected(EngineErrors::FromLedgerError(added.error()));
    auto& baselines = session.Valuation.ItemBaselines;
    // An item's first pickup fixes its baseline. Later pickups, or a second entry for the same
    // item in this event, add quantity but keep that price, even if the catalogue or region has
    // changed since.
    if (Logic::ValuationSnapshots::FindPriceBaseline(baselines, entry.ItemId) != nullptr) continue;
    const auto baseline = Catalogue::ReadItemPriceEvidence(state.Catalogue, entry.ItemId, state.Preferences.Region);
    if (auto inserted = Logic::ValuationSnapshots::InsertPriceBaseline(baselines, baseline); !inserted)
      return Logic::Unexpected(EngineErrors::FromPriceBaselineError(inserted.error()));
  }
  TRY_VOID(CountMonsters(state, session, counter, boundary, entries));
  ArchiveRecords::SessionMetadata& metadata = session.Metadata;
  // An override wins over the automatic count, which keeps growing underneath and is saved with
  // the counter.
  const std::optional<uint64_t> shown = counter.Override ? counter.Override : counter.AutoCount;
  metadata.MonstersDefeated =
      shown ? std::optional(Logic::DecimalText::FormatDecimalU64(*shown)) : std::optional<std::string>();
  metadata.MonsterCountSource = counter.Override    ? "Edited"
                                : counter.AutoCount ? "Trash pickups"
                                                    : "Trash pickup evidence unavailable";
  metadata.MonsterCounter = Logic::TextChecks::FormatMonsterCounter(counter);
  metadata.CaptureSource = state.Capture.Live ? "live" : "development";
  session.Dirty = true;
  Session::RefreshAutoSpot(session, state.Catalogue);
  // Comes after every edit so that the gate judges the session exactly as it would be committed.
  TRY_VOID(ProveSessionValuable(state, session, now));
  return session;
}

Logic::Expected<std::optional<SnapshotRecords::TrackingSnapshot>> ApplyPickup(
    State::TrackingState& state, std::string_view run_id, const CaptureProtocol::PickupEvent& pickup, uint64_t now) {
  const uint64_t sequence = TRY(Logic::DecimalText::ParseDecimalU64(pickup.Sequence));
  if (state.Capture.Stage != CaptureStage::Ready)
    return Logic::Fail(ErrorCodes::kCaptureNotReady, "Capture has not acknowledged startup.");
  // A sequence the check turns down without an error ends the event here, with no change to the
  // session and no snapshot.
  if (!TRY(CaptureRun::CheckPickupSequence(state.Capture, sequence))) return std::nullopt;
  const bool running = state.Session.Ledger.Phase == TrackingPhase::Running;
  // While a resume is awaited, the event is consumed: its sequence is recorded as the last one,
  // but its loot is not added.
  if (state.AwaitingResume && !running) {
    state.Capture.LastSequence = sequence;
    return std::nullopt;
  }
  // Recovery takes over the whole event before the running and storage checks below, so those do
  // not apply to it.
  if (state.Recovery) return CaptureRecovery::ApplyRecoveryPickup(state, run_id, sequence, pickup, now);
  // A revision at its maximum has no next value, so the event is refused before anything is
  // edited.
  if (!running || state.SessionStorageError || state.PreferenceStorageError || state.SnapshotRevision == kMax)
    return Logic::Fail(ErrorCodes::kCaptureUnavailable, "Session cannot accept capture events.");
  Session::ActiveSession copy =
      TRY(RecordPickupLoot(state, state.Session, run_id, sequence, pickup.Boundary, pickup.Entries, now));
  // The copy is saved before it replaces the live session, so a failed save leaves the session and
  // last sequence unchanged. Without persistence or an active archive entry, the pickup is kept in
  // memory only.
  if (state.Preferences.PersistentSession || state.Archive.Active) {
    auto saved = Checkpoint::SaveSessionCheckpoint(state, copy, now, Checkpoint::FileIntoHistory::No);
    if (!saved) {
      // The run fails with the error; the storage text, as after a failed
      // periodic checkpoint, tells the person why tracking stopped.
      Checkpoint::RecordCheckpointFailure(state, saved.error());
      return Logic::Unexpected(std::move(saved).error());
    }
    state.Archive = std::move(*saved);
  }
  // The commit point: the session, its last sequence and the pending companion pickup change
  // together, after every check has passed.
  state.Session = std::move(copy);
  state.Capture.LastSequence = sequence;
  State::SetPendingCompanionPickup(state, pickup.Entries);
  // Built last so that it reflects the committed state; an error here does not undo the pickup.
  return std::optional(TRY(Snapshot::BuildTrackingSnapshot(state, now)));
}

// No quantity means removal; otherwise the text must parse as an unsigned 64-bit number. The
// session is edited in place, and a failure while clearing the price override leaves the ledger
// already changed, so pass a copy that is dropped on error.
Logic::Expected<void> SetOrRemoveLootItem(Session::ActiveSession& session, uint32_t item_id,
                                          const std::optional<std::string>& quantity) {
  if (!quantity) {
    if (auto removed = Logic::SessionLedger::RemoveLootItem(session.Ledger, item_id); !removed)
      return Logic::Unexpected(EngineErrors::FromLedgerError(removed.error()));
  } else {
    const uint64_t value = TRY(Logic::DecimalText::ParseDecimalU64(*quantity));
    if (auto updated = Logic::SessionLedger::UpdateLootQuantity(session.Ledger, item_id, value); !updated)
      return Logic::Unexpected(EngineErrors::FromLedgerError(updated.error()));
  }
  // Looks at the ledger instead of the request, so an update that leaves the item absent also
  // drops its price override.
  if (!session.Ledger.Loot.contains(item_id)) {
    if (auto cleared = Logic::ValuationSnapshots::ClearPriceOverride(session.Valuation, item_id); !cleared)
      return Logic::Unexpected(EngineErrors::FromPriceBaselineError(cleared.error()));
  }
  session.Dirty = true;
  return {};
}

// Returns false, with the cached history rows kept, when the name table reports nothing added.
bool StoreItemName(State::TrackingState& state, uint32_t item_id, std::string_view name) {
  if (!ItemNames::AddItemName(state.ItemNames, item_id, name)) return false;
  // A history row's icon may come from the new name's entry; loot rows
  // compare their names themselves.
  state.SnapshotRows.ClearHistory();
  return true;
}

// Gives one pair per entry in the same order, repeated items included. It only reads the
// catalogue; storing the baselines is left to the caller.
std::vector<std::pair<uint32_t, Logic::ValuationSnapshots::PriceBaseline>> ReadPickupPriceEvidence(
    const std::vector<CaptureProtocol::PickupEntry>& entries, const Catalogue::ReferenceCatalogue& catalogue,
    std::string_view region) {
  std::vector<std::pair<uint32_t, Logic::ValuationSnapshots::PriceBaseline>> evidence;
  evidence.reserve(entries.size());
  for (const CaptureProtocol::PickupEntry& entry : entries) {
    evidence.emplace_back(entry.ItemId, Catalogue::ReadItemPriceEvidence(catalogue, entry.ItemId, region));
  }
  return evidence;
}

}  // namespace Tracking::Pickups
