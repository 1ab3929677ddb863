// CaptureEvents: run opening, envelope application, failures and the heartbeat.

#include "Tracking/Source/Engine/CaptureEvents.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/Overloaded.hpp"
#include "Tracking/Source/Capture/CaptureChecks.hpp"
#include "Tracking/Source/Engine/CaptureRecovery.hpp"
#include "Tracking/Source/Engine/EngineErrors.hpp"
#include "Tracking/Source/Engine/Pickups.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"

#include <limits>

namespace Tracking::CaptureEvents {

namespace {

using CaptureRun::CaptureStage;
using Logic::SessionLedger::TrackingPhase;

// Applies the envelopes of a capture run to the tracking state, and decides when the run fails,
// recovers or ends. OpenCaptureRun starts a run; ApplyCaptureEnvelope then checks the heartbeat,
// drops envelopes of other runs and dispatches the event. Errors from events and lost heartbeats
// both go through HandleCaptureFailure, which chooses between recovery and a plain failure. An
// outcome is a snapshot to publish, an empty optional when there is nothing to publish, or an
// error. LastCaptureEventAt, Recovery and ProductiveCounters carry the state between calls.
constexpr std::string_view kOfflineReplay = "offline-replay";

bool IsOfflineReplay(const State::TrackingState& state) {
  return state.Session.Metadata.CaptureSource == kOfflineReplay;
}

void RaiseRecoveryGeneration(State::TrackingState& state) {
  // Stops at the maximum instead of wrapping to 0, so the number never falls back to one already
  // used.
  if (state.RecoveryGeneration != std::numeric_limits<uint64_t>::max()) ++state.RecoveryGeneration;
}

EnvelopeOutcome Snapshot(State::TrackingState& state, uint64_t now) {
  return std::optional(TRY(Snapshot::BuildTrackingSnapshot(state, now)));
}

// Ready and Status: the heartbeat is heard; a manual recovery ends here and
// the session waits for Start.
EnvelopeOutcome Readiness(State::TrackingState& state, uint64_t now) {
  state.LastCaptureEventAt = now;
  // Nothing to publish without a recovery, and a recovery that can still match goes on
  // undisturbed.
  if (!state.Recovery || CaptureRecovery::CanMatch(*state.Recovery)) return std::nullopt;
  state.Recovery.reset();
  // Also switches off the silence check in TickTracking while the session waits.
  state.AwaitingResume = true;
  return Snapshot(state, now);
}

EnvelopeOutcome ApplyHealth(State::TrackingState& state, const CaptureProtocol::HealthEvent& health, uint64_t now) {
  if (state.Capture.Stage != CaptureStage::Ready)
    return Logic::Fail(ErrorCodes::kCaptureNotReady, "Capture health arrived before startup readiness.");
  state.LastCaptureEventAt = now;
  const uint64_t closed = TRY(Logic::DecimalText::ParseDecimalU64(health.ProductiveClosed));
  const uint64_t replaced = TRY(Logic::DecimalText::ParseDecimalU64(health.ProductiveReplaced));
  // Before the first report the counters count as 0 and 0, so a first report of 1 closed
  // connection is already growth.
  const auto [old_closed, old_replaced] = state.ProductiveCounters.value_or(std::pair<uint64_t, uint64_t>{0, 0});
  // The counters only rise within a run: after 3 closed and 1 replaced, a report of 2 and 1 is
  // refused, while 3 and 2 counts as growth.
  if (closed < old_closed || replaced < old_replaced)
    return Logic::Fail(ErrorCodes::kCaptureHealth, "Productive connection counters moved backwards.");
  // Stored before the tracking test below, so growth reported while the session is paused is not
  // taken for a new change after it resumes.
  state.ProductiveCounters = std::pair{closed, replaced};
  const bool grew = closed > old_closed || replaced > old_replaced;
  const bool tracking = state.Session.Ledger.Phase == TrackingPhase::Running || state.Recovery;
  if (IsOfflineReplay(state) || !tracking || !grew) return std::nullopt;
  TRY_VOID(CaptureRecovery::BeginCaptureRecovery(state, "Productive game connection changed.", false, now));
  return Snapshot(state, now);
}

EnvelopeOutcome ApplyStopped(State::TrackingState& state, uint64_t now) {
  // Ends the run first, which also drops a recovery under way, and then stops the clock.
  EndCaptureRun(state);
  if (auto paused = Logic::SessionLedger::PauseSessionClock(state.Session.Ledger, now); !paused)
    return Logic::Unexpected(EngineErrors::FromLedgerError(paused.error()));
  state.Session.Dirty = true;
  return Snapshot(state, now);
}

// The event's own effect; an error here takes the failure path.
EnvelopeOutcome ApplyEvent(State::TrackingState& state, const CaptureProtocol::CaptureEnvelope& envelope,
                           uint64_t now) {
  // Runs before the event changes anything, so a malformed envelope has no effect of its own
  // beyond the failure path.
  TRY_VOID(CaptureChecks::ValidateCaptureEnvelope(envelope));
  namespace P = CaptureProtocol;
  return std::visit(
      Logic::Overloaded{
          [&](const P::ReadyEvent&) -> EnvelopeOutcome {
            // Readiness is accepted once per run: a second message finds the stage no longer
            // Starting and is an error.
            if (state.Capture.Stage != CaptureStage::Starting)
              return Logic::Fail(ErrorCodes::kCaptureState, "Unexpected capture readiness message.");
            state.Capture.Stage = CaptureStage::Ready;
            return Readiness(state, now);
          },
          [&](const P::PickupEvent& event) -> EnvelopeOutcome {
            return Pickups::ApplyPickup(state, envelope.RunId, event, now);
          },
          [&](const P::StatusEvent&) -> EnvelopeOutcome {
            if (state.Capture.Stage != CaptureStage::Ready)
              return Logic::Fail(ErrorCodes::kCaptureNotReady, "Capture status arrived before startup readiness.");
            return Readiness(state, now);
          },
          [&](const P::HealthEvent& event) -> EnvelopeOutcome { return ApplyHealth(state, event, now); },
          [&](const P::FailureEvent& event) -> EnvelopeOutcome {
            // A failure reported by the capture side is a normal event here. It is handled at once
            // and answered with a snapshot, so ApplyCaptureEnvelope does not handle it a second
            // time.
            HandleCaptureFailure(state, envelope.RunId, Logic::NewCommandError(ErrorCodes::kCaptureFailed, event.Detail),
                                 event.Permanent, now);
            return Snapshot(state, now);
          },
          [&](const P::StoppedEvent&) -> EnvelopeOutcome { return ApplyStopped(state, now); },
      },
      envelope.Event);
}

}  // namespace

Logic::Expected<CaptureRun::CaptureRunIdentity> OpenCaptureRun(State::TrackingState& state, bool live, uint64_t now) {
  if (state.Session.Ledger.Phase != TrackingPhase::Running || state.SessionStorageError ||
      state.PreferenceStorageError)
    return Logic::Fail(ErrorCodes::kCaptureUnavailable, "Start a usable session before starting capture.");
  // Silence in the Starting stage is measured from this moment, so a capture that never sends
  // anything still times out.
  state.LastCaptureEventAt = now;
  // A new run counts from zero again; keeping the old values would make its first report look like
  // counters moving backwards.
  state.ProductiveCounters.reset();
  state.Capture.Live = live;
  return CaptureRun::BeginCaptureRun(state.Capture, state.Session.Metadata.Id);
}

EnvelopeOutcome ApplyCaptureEnvelope(State::TrackingState& state, const CaptureProtocol::CaptureEnvelope& envelope,
                                     uint64_t now) {
  // Cleared for every envelope, even one that is then dropped as belonging to another run.
  state.PendingCompanionPickup.reset();
  // The heartbeat is checked before the event can renew it, so an envelope that arrives after too
  // long a silence can't hide that silence. The result is ignored, because the next line decides
  // whether the run still counts.
  TickTracking(state, now);
  if (!IsCurrentCaptureRun(state, envelope.RunId)) return std::nullopt;
  EnvelopeOutcome outcome = ApplyEvent(state, envelope, now);
  // An error from applying an event is always permanent, so no recovery is tried. The caller still
  // receives the error itself.
  if (!outcome) HandleCaptureFailure(state, envelope.RunId, outcome.error(), true, now);
  return outcome;
}

void HandleCaptureFailure(State::TrackingState& state, std::string_view run_id, const Logic::CommandError& error,
                          bool permanent, uint64_t now) {
  if (!IsCurrentCaptureRun(state, run_id)) return;
  const bool tracking = state.Session.Ledger.Phase == TrackingPhase::Running || state.Recovery;
  // Recovery needs a failure that is not permanent, working storage, a session that is running or
  // already recovering, and a live source rather than an offline replay.
  const bool recover = !permanent && !state.SessionStorageError && !state.PreferenceStorageError && tracking &&
                       !IsOfflineReplay(state);
  if (recover) {
    if (auto begun = CaptureRecovery::BeginCaptureRecovery(state, error.Message, true, now); begun) {
      CaptureRun::FailCaptureRun(state.Capture, error, false);
    } else {
      // When recovery can't begin, its own error replaces the original one and the run fails
      // permanently.
      state.Recovery.reset();
      CaptureRun::FailCaptureRun(state.Capture, begun.error(), true);
    }
  } else {
    state.Recovery.reset();
    CaptureRun::FailCaptureRun(state.Capture, error, permanent);
  }
  // With no last event time TickTracking skips its silence check, so the same failure is not
  // raised again on the next tick.
  state.LastCaptureEventAt.reset();
  // A clock that can't be paused is recorded as a storage error, which in turn makes
  // OpenCaptureRun refuse new runs and rules out further recoveries.
  if (!Logic::SessionLedger::PauseSessionClock(state.Session.Ledger, now))
    state.SessionStorageError = "Capture failed and the session clock could not be paused.";
  state.Session.Metadata.CaptureDiagnostics["Incomplete"] = "1";
  state.Session.Dirty = true;
}

bool TickTracking(State::TrackingState& state, uint64_t now) {
  // An ended recovery is reported as a change straight away, and the heartbeat is left for the
  // next tick.
  if (state.Recovery && CaptureRecovery::WatchRecovery(state, now) == CaptureRecovery::Watch::Ended) return true;
  const auto stage = state.Capture.Stage;
  if ((stage != CaptureStage::Starting && stage != CaptureStage::Ready) || state.AwaitingResume ||
      !state.LastCaptureEventAt)
    return false;
  // A time earlier than the last event counts as no silence; the unsigned subtraction would
  // otherwise wrap to a huge value. With the last event at 1000, 900 gives 0 and 1500 gives 500.
  const uint64_t silence = now > *state.LastCaptureEventAt ? now - *state.LastCaptureEventAt : 0;
  const uint64_t limit = stage == CaptureStage::Starting ? kStartingSilenceMilliseconds : kRunningSilenceMilliseconds;
  // Silence of exactly the limit is still accepted.
  if (silence <= limit || !state.Capture.Run) return false;
  // A copy, because HandleCaptureFailure takes a view of the id while it changes state.Capture,
  // where the original lives.
  const std::string run_id = state.Capture.Run->RunId;
  HandleCaptureFailure(state, run_id, Logic::NewCommandError(ErrorCodes::kCaptureHeartbeat, "Capture heartbeat lost."), false,
                       now);
  return true;
}

void EndCaptureRun(State::TrackingState& state) {
  CaptureRun::StopCaptureRun(state.Capture);
  state.Recovery.reset();
  // Raised on each end of a run, whether or not a recovery was under way.
  RaiseRecoveryGeneration(state);
  state.LastCaptureEventAt.reset();
  state.ProductiveCounters.reset();
  state.AwaitingResume = false;
}

bool IsCurrentCaptureRun(const State::TrackingState& state, std::string_view run_id) {
  // Both ids must match, so a run opened for an earlier session is not current even if its run id
  // is still the stored one.
  return state.Capture.Run && state.Capture.Run->RunId == run_id &&
         state.Capture.Run->SessionId == state.Session.Metadata.Id;
}

void ForgetRetiredCaptureRun(State::TrackingState& state, std::string_view run_id) {
  // A run that has since been replaced is ignored, so a late notice about it can't end the present
  // run.
  if (IsCurrentCaptureRun(state, run_id)) EndCaptureRun(state);
}

Logic::Expected<void> StopCaptureForClose(State::TrackingState& state, uint64_t now) {
  EndCaptureRun(state);
  // Read before the clock is paused, since pausing can change the phase. Closing a session that
  // was not running therefore does not mark it as needing a save.
  const bool was_running = state.Session.Ledger.Phase == TrackingPhase::Running;
  if (auto paused = Logic::SessionLedger::PauseSessionClock(state.Session.Ledger, now); !paused)
    return Logic::Unexpected(EngineErrors::FromLedgerError(paused.error()));
  if (was_running) state.Session.Dirty = true;
  return {};
}

}  // namespace Tracking::CaptureEvents
