// CaptureRecovery: opening, the restart schedule, held-back loot and the resume.

#include "Tracking/Source/Engine/CaptureRecovery.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Engine/CaptureEvents.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Engine/Pickups.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Engine/Spot.hpp"

#include <algorithm>
#include <limits>

namespace Tracking::CaptureRecovery {

namespace {

using Logic::SessionLedger::TrackingPhase;
// It is the ceiling for saturating sums here and also the value at which the revision and
// generation counters refuse to rise further.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Compares against kMax - b before adding, so the sum cannot wrap to a small number. A wrapped
// retry time would already be due, and a wrapped byte cost would slip under the buffer limit.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Attempts counts the restarts already handed out, so the waits run 1'000, 2'000 and 4'000 ms for
// 0, 1 and 2, then 10'000 ms from 3 on. The comparison with 3 also keeps the index inside the
// table.
uint64_t RestartDelay(uint64_t attempts) {
  constexpr uint64_t kDelays[] = {1'000, 2'000, 4'000};
  return attempts < 3 ? kDelays[attempts] : 10'000;
}

// Shared by the pickup, byte and distinct item limits, so that all three report the same code and
// text.
Logic::Unexpected<Logic::CommandError> BufferLimit() {
  return Logic::Fail(ErrorCodes::kRecoveryBuffer, "Recovery loot buffer limit reached. Press Start to continue.");
}

// The items of the selected grinding spot listed with sub-key 0, and those of
// them that are trash.
std::pair<std::set<uint32_t>, std::set<uint32_t>> SpotItems(const State::TrackingState& state) {
  // The first set holds every accepted item id and the second its trash subset. Both stay empty
  // when the session is not grinding, has no spot, or names a spot the catalogue lacks; CanMatch
  // then fails and no loot can resume the session.
  std::pair<std::set<uint32_t>, std::set<uint32_t>> items;
  const auto& metadata = state.Session.Metadata;
  if (metadata.Activity != ArchiveRecords::ActivityType::Grinding || !metadata.SpotId) return items;
  const PageRecords::SpotEntry* spot = Catalogue::FindCatalogueEntry(state.Catalogue, *metadata.SpotId);
  if (spot == nullptr) return items;
  for (const std::string& key : spot->ItemKeys) {
    const std::optional<uint32_t> id = Spot::ParseItemKeyId(key);
    // Keys that give no id, and id 0, are skipped rather than failing the whole spot.
    if (!id || *id == 0) continue;
    items.first.insert(*id);
    if (Catalogue::IsTrashItem(state.Catalogue, *id)) items.second.insert(*id);
  }
  return items;
}

// Builds the context without touching the state, so a refusal here leaves no half-opened recovery.
// The session id, spot and generation stored in it are what WatchRecovery later compares to decide
// whether the recovery still belongs to the session.
Logic::Expected<Recovery::RecoveryContext> NewRecoveryContext(const State::TrackingState& state, uint64_t generation,
                                                              std::string_view reason, uint64_t now) {
  // The reason becomes the start of the capture run's detail text, so it must be 1 to 512 bytes
  // long and free of control characters.
  if (reason.empty() || reason.size() > 512 || Logic::TextChecks::TextHasControlCharacter(reason))
    return Logic::Fail(ErrorCodes::kRecoveryReason, "Invalid capture recovery reason.");
  // Checked before the addition below, so the deadline cannot wrap and stays below kMax.
  if (now >= kMax - Recovery::kRecoveryMilliseconds)
    return Logic::Fail(ErrorCodes::kRecoveryTime, "Recovery deadline exceeded its range.");
  // The item sets are taken once, when the recovery opens. A later change of spot does not refresh
  // them; WatchRecovery abandons the recovery instead.
  auto [expected, trash] = SpotItems(state);
  Recovery::RecoveryContext recovery;
  recovery.SessionId = state.Session.Metadata.Id;
  recovery.Reason = std::string(reason);
  recovery.SpotId = state.Session.Metadata.SpotId;
  recovery.Generation = generation;
  recovery.Deadline = now + Recovery::kRecoveryMilliseconds;
  recovery.ExpectedItems = std::move(expected);
  recovery.TrashItems = std::move(trash);
  return recovery;
}

// Rebuilds the running session on a copy: clock, price baselines, held pickups, then the
// checkpoint. The state's session and recovery are replaced only after these steps succeed, so an
// error on the way leaves the session paused and the held loot in place.
Logic::Expected<SnapshotRecords::TrackingSnapshot> ResumeFromRecovery(State::TrackingState& state, uint64_t sequence,
                                                                      uint64_t now) {
  if (state.SessionStorageError || state.PreferenceStorageError || state.SnapshotRevision == kMax)
    return Logic::Fail(ErrorCodes::kCaptureUnavailable, "Session cannot accept capture events.");
  if (!state.Recovery) return Logic::Unexpected(EngineErrors::OperationFailed(EngineErrors::kRecoveryUnavailable));
  const Recovery::RecoveryContext& recovery = *state.Recovery;
  Session::ActiveSession copy = state.Session;
  // A session that is already running keeps its clock; restarting it is only for one that the
  // recovery left paused.
  if (copy.Ledger.Phase != TrackingPhase::Running) {
    Logic::SessionLedger::StartSessionClock(copy.Ledger, now);
    copy.Ledger.Phase = TrackingPhase::Running;
  }
  // A baseline the session already has wins over evidence gathered during the recovery. The
  // missing ones go in before the replay, so they are in the copy when the held pickups are
  // recorded.
  for (const auto& [item, baseline] : recovery.PriceEvidence) {
    if (Logic::ValuationSnapshots::FindPriceBaseline(copy.Valuation.ItemBaselines, item) != nullptr) continue;
    if (auto inserted = Logic::ValuationSnapshots::InsertPriceBaseline(copy.Valuation.ItemBaselines, baseline);
        !inserted)
      return Logic::Unexpected(EngineErrors::FromPriceBaselineError(inserted.error()));
  }
  // Replays in arrival order, each pickup under its own run id and sequence, because a recovery
  // can span several runs. The pickup that triggered the resume is the last one in this list.
  for (const Recovery::BufferedPickup& held : recovery.BufferedPickups)
    copy = TRY(Pickups::RecordPickupLoot(state, std::move(copy), held.RunId, held.Sequence, held.Boundary,
                                         held.Entries, now));
  // An active record also forces a save when persistence is off, because the checkpoint then
  // clears that record instead of leaving it stale.
  if (state.Preferences.PersistentSession || state.Archive.Active)
    state.Archive = TRY(Checkpoint::SaveSessionCheckpoint(state, copy, now, Checkpoint::FileIntoHistory::No));
  // The entries are copied out while the recovery still exists; the reference above dangles once
  // the recovery is reset below.
  std::vector<CaptureProtocol::PickupEntry> replayed;
  for (const Recovery::BufferedPickup& held : recovery.BufferedPickups)
    replayed.insert(replayed.end(), held.Entries.begin(), held.Entries.end());
  state.Session = std::move(copy);
  state.Capture.LastSequence = sequence;
  State::SetPendingCompanionPickup(state, replayed);
  state.Recovery.reset();
  CaptureRun::SetCaptureRunDetail(state.Capture, "Matching trash loot confirmed. Tracking resumed.");
  return Snapshot::BuildTrackingSnapshot(state, now);
}

}  // namespace

// Both sets are needed: expected items decide what is held back, and trash decides when to resume.
// Without them only Start can continue the session.
bool CanMatch(const Recovery::RecoveryContext& recovery) {
  return !recovery.ExpectedItems.empty() && !recovery.TrashItems.empty();
}

Logic::Expected<void> BeginCaptureRecovery(State::TrackingState& state, std::string_view reason, bool restart,
                                           uint64_t now) {
  // A recovery that is already open keeps its reason, deadline and item sets, so repeated failures
  // cannot extend the waiting time.
  if (!state.Recovery) {
    if (state.RecoveryGeneration == kMax)
      return Logic::Unexpected(EngineErrors::OperationFailed("Recovery generation exhausted."));
    // The new number is kept local and stored only after the context was built and the clock
    // paused, so a failed opening does not use up a generation.
    const uint64_t generation = state.RecoveryGeneration + 1;
    Recovery::RecoveryContext recovery = TRY(NewRecoveryContext(state, generation, reason, now));
    if (auto paused = Logic::SessionLedger::PauseSessionClock(state.Session.Ledger, now); !paused)
      return Logic::Unexpected(EngineErrors::FromLedgerError(paused.error()));
    state.Session.Dirty = true;
    state.AwaitingResume = false;
    state.RecoveryGeneration = generation;
    state.Recovery = std::move(recovery);
  }
  Recovery::RecoveryContext& recovery = *state.Recovery;
  // A retry that is already scheduled is not pushed back by a further failure. With one attempt
  // made and now at 50'000, the retry falls at 52'000, or at the deadline if that is earlier. A
  // retry placed on the deadline never fires, since TickRecoveryRetry refuses at that moment.
  if (restart && !recovery.RetryAt)
    recovery.RetryAt = std::min(SaturatingAdd(now, RestartDelay(recovery.Attempts)), recovery.Deadline);
  CaptureRun::SetCaptureRunDetail(state.Capture, recovery.Reason + (CanMatch(recovery)
                                                                        ? " Waiting for matching trash loot to resume."
                                                                        : " Restoring capture; press Start when ready."));
  return {};
}

// Needs an open recovery, as it dereferences it unchecked. Ended means the recovery is over, and
// the caller must not use a reference to it.
Watch WatchRecovery(State::TrackingState& state, uint64_t now) {
  const Recovery::RecoveryContext& recovery = *state.Recovery;
  const bool abandoned = recovery.SessionId != state.Session.Metadata.Id ||
                         recovery.SpotId != state.Session.Metadata.SpotId ||
                         recovery.Generation != state.RecoveryGeneration;
  // Another session, another spot or a newer generation makes the held loot foreign to the current
  // session, so the run ends without a timeout error.
  if (abandoned) {
    CaptureEvents::EndCaptureRun(state);
    return Watch::Ended;
  }
  // The deadline itself counts as expired. The recovery goes together with its held loot, which is
  // not added to the session.
  if (now < recovery.Deadline) return Watch::Continue;
  state.Recovery.reset();
  CaptureRun::FailCaptureRun(state.Capture,
                             Logic::NewCommandError(ErrorCodes::kRecoveryTimeout, "Recovery timed out. Press Start to continue."),
                             false);
  state.LastCaptureEventAt.reset();
  return Watch::Ended;
}

std::optional<CaptureRun::CaptureStartRequest> TickRecoveryRetry(State::TrackingState& state, uint64_t now) {
  // The tick may end the recovery through its deadline or ownership check, so the recovery is
  // looked up only afterwards.
  CaptureEvents::TickTracking(state, now);
  if (!state.Recovery) return std::nullopt;
  Recovery::RecoveryContext& recovery = *state.Recovery;
  if (now >= recovery.Deadline || !recovery.RetryAt || now < *recovery.RetryAt) return std::nullopt;
  // Clearing the time makes each scheduled retry fire once. Another one needs a new call to
  // BeginCaptureRecovery with restart set, which then reads the raised attempt count for a longer
  // wait.
  recovery.RetryAt.reset();
  if (recovery.Attempts != kMax) ++recovery.Attempts;
  // Without a selected adapter no retry could start, so the recovery ends now instead of waiting
  // for its deadline.
  if (!state.Preferences.CaptureAdapter) {
    state.Recovery.reset();
    CaptureRun::FailCaptureRun(state.Capture,
                               Logic::NewCommandError(ErrorCodes::kCaptureAdapter, "Select a network adapter in Settings."), true);
    return std::nullopt;
  }
  // Silence is measured from this restart, not from the last event of the lost run.
  state.LastCaptureEventAt = now;
  state.ProductiveCounters.reset();
  const CaptureRun::CaptureRunIdentity run = CaptureRun::BeginCaptureRun(state.Capture, state.Session.Metadata.Id);
  return CaptureRun::CaptureStartRequest{run.RunId, run.SessionId, *state.Preferences.CaptureAdapter,
                                             recovery.Generation};
}

// Works out cost, quantities and limits first and changes the context only in the last lines,
// which is how an error leaves it untouched.
Logic::Expected<bool> BufferRecoveryLoot(Recovery::RecoveryContext& recovery, std::string_view run_id,
                                         uint64_t sequence, CaptureProtocol::PickupBoundary boundary,
                                         std::span<const CaptureProtocol::PickupEntry> entries) {
  const std::vector<CaptureProtocol::PickupEntry> kept =
      CaptureProtocol::KeepEntriesInSet({entries.begin(), entries.end()}, recovery.ExpectedItems);
  // False here means nothing was held back; the caller still treats the pickup as handled.
  if (kept.empty() || !CanMatch(recovery)) return false;
  const uint64_t size = CaptureProtocol::WritePickupEntriesJson(kept).size();
  // The cost is the JSON size plus the run id plus a fixed overhead: 100 bytes of JSON with a
  // 36-byte run id cost 200. Reaching the byte limit exactly is allowed, while a pickup arriving
  // with 8'192 already held is refused.
  const uint64_t cost = SaturatingAdd(size, run_id.size() + kBufferedPickupOverhead);
  if (recovery.BufferedCount >= kMaxBufferedPickups || SaturatingAdd(recovery.BufferedBytes, cost) > kMaxBufferedBytes)
    return BufferLimit();
  // The sums are raised in a copy, since a later entry may fail to parse or overflow after earlier
  // ones were added.
  std::map<uint32_t, uint64_t> quantities = recovery.BufferedQuantities;
  bool trash = false;
  for (const CaptureProtocol::PickupEntry& entry : kept) {
    const uint64_t quantity = TRY(Logic::DecimalText::ParseDecimalU64(entry.Quantity));
    uint64_t& sum = quantities[entry.ItemId];
    // Tested by subtraction because the sum itself could wrap. An item listed twice in one pickup
    // is added twice.
    if (sum > kMax - quantity)
      return Logic::Fail(ErrorCodes::kRecoveryQuantity, "Recovery quantity limit reached. Press Start to continue.");
    sum += quantity;
    trash = trash || recovery.TrashItems.contains(entry.ItemId);
  }
  if (quantities.size() > kMaxBufferedItems) return BufferLimit();
  recovery.BufferedPickups.push_back({std::string(run_id), kept, sequence, boundary});
  recovery.BufferedQuantities = std::move(quantities);
  recovery.BufferedBytes += cost;
  recovery.BufferedCount += 1;
  return trash;
}

// Needs an open recovery. The pickup is buffered first even when it holds trash, so the resume
// replays it with the earlier ones and needs no separate path for it.
Logic::Expected<std::optional<SnapshotRecords::TrackingSnapshot>> ApplyRecoveryPickup(
    State::TrackingState& state, std::string_view run_id, uint64_t sequence,
    const CaptureProtocol::PickupEvent& pickup, uint64_t now) {
  Recovery::RecoveryContext& recovery = *state.Recovery;
  const auto evidence = Pickups::ReadPickupPriceEvidence(pickup.Entries, state.Catalogue, state.Preferences.Region);
  const bool trash = TRY(BufferRecoveryLoot(recovery, run_id, sequence, pickup.Boundary, pickup.Entries));
  if (CanMatch(recovery)) {
    // Evidence is kept only for expected items and only after buffering succeeded. The first
    // baseline seen for an item stays, as try_emplace does not overwrite.
    for (const auto& [item, baseline] : evidence)
      if (recovery.ExpectedItems.contains(item)) recovery.PriceEvidence.try_emplace(item, baseline);
  }
  if (trash) return std::optional(TRY(ResumeFromRecovery(state, sequence, now)));
  // Without trash the sequence still advances, also for a pickup that held nothing expected, and
  // no snapshot is returned because the session did not change.
  state.Capture.LastSequence = sequence;
  return std::nullopt;
}

}  // namespace Tracking::CaptureRecovery
