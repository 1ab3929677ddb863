// WorkerLoop: gate signals, dispatch, the tail and the thread body.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/Overloaded.hpp"
#include "Tracking/Source/Engine/CaptureEvents.hpp"
#include "Tracking/Source/Engine/CaptureRecovery.hpp"
#include "Tracking/Source/Engine/Checkpoint.hpp"
#include "Tracking/Source/Engine/Pickups.hpp"
#include "Tracking/Source/Engine/PreferenceCommands.hpp"
#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Source/Worker/WorkerQueries.hpp"

#include <algorithm>
#include <limits>

namespace Tracking::WorkerLoop {

namespace {

namespace M = WorkerMessages;
namespace R = Requests;
using std::chrono::milliseconds;
using Logic::SessionLedger::TrackingPhase;

// Requests after whose successful apply the admitted run is retired.
bool RetiresAfterApply(const R::CommandRequest& request) {
  // Start is not listed because it retires the run only during a recovery, which ApplyCommand
  // tests itself.
  return std::holds_alternative<R::LoadHistory>(request) || std::holds_alternative<R::SelectSpot>(request) ||
         std::holds_alternative<R::SetAutoSpotDetection>(request) || std::holds_alternative<R::Pause>(request) ||
         std::holds_alternative<R::Reset>(request);
}

}  // namespace

// Passes setup and gate as copies: the arguments are evaluated in no fixed order, so moving setup
// could empty the folders before CreateTrackingState reads them.
TrackingWorkerLoop::TrackingWorkerLoop(WorkerSetup setup, std::shared_ptr<WorkerGate::WorkerGate> gate)
    : TrackingWorkerLoop(setup, gate, State::CreateTrackingState(setup.DataFolder, setup.CacheFolder)) {}

TrackingWorkerLoop::TrackingWorkerLoop(WorkerSetup setup, std::shared_ptr<WorkerGate::WorkerGate> gate,
                                       State::TrackingState state)
    : setup_(std::move(setup)), gate_(std::move(gate)), state_(std::move(state)) {
  // Worker time counts from here. With all three marks equal, the first once-a-second work falls
  // due one second after construction, not on the first turn.
  origin_ = setup_.Clock->Now();
  second_mark_ = origin_;
  checkpoint_mark_ = origin_;
}

uint64_t TrackingWorkerLoop::Now() const {
  DRAVEL_CHECK_THREAD(thread_);
  const auto elapsed = setup_.Clock->Now() - origin_;
  // A clock that reads earlier than the origin gives 0; cast to unsigned, the negative value would
  // become a huge time. Fractions are cut, so 1.9 ms counts as 1.
  return elapsed.count() < 0 ? 0 : static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(elapsed).count());
}

milliseconds TrackingWorkerLoop::NextWait() const {
  DRAVEL_CHECK_THREAD(thread_);
  const auto since = std::chrono::duration_cast<milliseconds>(setup_.Clock->Now() - second_mark_);
  // With 300 ms gone since the mark, 700 ms are left; with 1200 ms gone the wait is 0. The gate
  // does not wake the loop, so kMaxWait also bounds how long an idle worker leaves a gate signal
  // unseen.
  const milliseconds left = std::max(milliseconds(0), milliseconds(1000) - since);
  return std::min(kMaxWait, left);
}

TurnEnd TrackingWorkerLoop::RunTurn(uint64_t turn_time, std::optional<M::WorkerMessage> message, bool queue_closed) {
  DRAVEL_CHECK_THREAD(thread_);
  // Comes first so that the message is handled with closing_ up to date and with revoked or
  // retired runs already ended. It also runs on the last turn of a closed queue.
  GateSignals();
  if (!message && queue_closed) return TurnEnd::Stop;
  bool stop = false;
  if (message) Dispatch(turn_time, std::move(*message), stop);
  // After a successful Close the tail is skipped, so no tick, recovery restart or checkpoint
  // follows it.
  if (stop) return TurnEnd::Stop;
  Tail();
  return TurnEnd::Continue;
}

void TrackingWorkerLoop::GateSignals() {
  // The signals are taken one by one, and no lock is held while the state changes and is
  // published.
  if (auto revocation = gate_->TakeRevocation()) {
    const uint64_t now = Now();
    CaptureEvents::HandleCaptureFailure(state_, revocation->RunId, revocation->Reason, revocation->Permanent, now);
    BuildAndPublish(now);
  }
  if (auto retired = gate_->TakeRetiredRun()) CaptureEvents::ForgetRetiredCaptureRun(state_, *retired);
  if (gate_->TakeInvalidated()) CaptureEvents::EndCaptureRun(state_);
  const bool closing = gate_->IsClosing();
  // Only the step from open to closing stops the capture, so it happens once for each close the
  // worker sees. After a cancelled close closing_ falls back to false and a later close counts as
  // a new step.
  const bool edge = closing && !closing_;
  closing_ = closing;
  if (!edge) return;
  const uint64_t now = Now();
  // A failed stop is recorded in the state and does not hold up the close.
  if (auto stopped = CaptureEvents::StopCaptureForClose(state_, now); !stopped)
    Checkpoint::RecordCheckpointFailure(state_, stopped.error());
  BuildAndPublish(now);
}

void TrackingWorkerLoop::Dispatch(uint64_t turn_time, M::WorkerMessage message, bool& stop) {
  // Catches changes queued before the close began, which the handle let through. When it returns
  // true the reply has been sent, and the handler must return without touching the state.
  const auto refuse_while_closing = [&](auto& reply) {
    if (closing_) reply.Send(Logic::Unexpected(WorkerGate::MakeApplicationClosingError()));
    return closing_;
  };
  std::visit(
      Logic::Overloaded{
          [&](M::SelectedAdapterQuery& m) { m.Reply.Send(PreferenceCommands::ReadSelectedCaptureAdapter(state_)); },
          [&](M::AdapterChange& m) {
            if (refuse_while_closing(m.Reply)) return;
            auto result = PreferenceCommands::ChangeCaptureAdapter(state_, std::move(m.Adapter));
            // Retired before the reply goes out, so a requester that hears of success can no
            // longer have events of the old run accepted. The state's side of the run ends in the
            // next turn's GateSignals.
            if (result) gate_->Retire();
            m.Reply.Send(std::move(result));
          },
          [&](M::ExitLagQuery& m) { m.Reply.Send(state_.Preferences.ExitLag); },
          [&](M::ExitLagChange& m) {
            if (refuse_while_closing(m.Reply)) return;
            auto result = PreferenceCommands::ChangeExitLag(state_, m.ExitLag);
            if (result) gate_->Retire();
            m.Reply.Send(std::move(result));
          },
          [&](M::CaptureRunRequest& m) { OpenRun(std::move(m)); },
          [&](M::CaptureEventDelivery& m) { ApplyEnvelope(std::move(m)); },
          [&](M::CaptureStatusQuery& m) { m.Reply.Send(State::ReportCaptureRunStatus(state_)); },
          [&](M::WorkerBarrier& m) { m.Reply.Send(true); },
          [&](M::BuffPricesChanged& m) { m.Reply.Send(WorkerQueries::ReapplyBuffPrices(state_, m.Region)); },
          [&](M::IconRequestQuery& m) { m.Reply.Send(WorkerQueries::ListIconRequests(state_)); },
          [&](M::ItemNamesChanged& m) {
            const bool added = Pickups::StoreItemName(state_, m.ItemId, m.Name);
            // Published before the reply, so the new name is out by the time the requester gets
            // its answer.
            if (added) BuildAndPublish(turn_time);
            m.Reply.Send(added);
          },
          [&](M::BuffCatalogueQuery& m) { m.Reply.Send(WorkerQueries::ListBuffCatalogue(state_)); },
          [&](M::MarketPricesChanged& m) {
            // The pointer refers into the message, which lives until the visit ends; null means
            // that no saved file came along.
            auto result = WorkerQueries::ReloadRegionalPrices(state_, m.Region, m.Saved ? &*m.Saved : nullptr);
            if (result && *result) BuildAndPublish(turn_time);
            m.Reply.Send(std::move(result));
          },
          [&](M::FrontEndCommand& m) { ApplyCommand(std::move(m), stop); },
          [&](M::CatalogueQuery& m) { m.Reply.Send(WorkerQueries::BuildCatalogueReply(state_)); },
          [&](M::SavedReportQuery& m) { m.Reply.Send(WorkerQueries::BuildSavedReport(state_, m.SessionId)); },
      },
      message);
}

void TrackingWorkerLoop::ApplyCommand(M::FrontEndCommand command, bool& stop) {
  const uint64_t now = Now();
  const R::CommandRequest& request = command.Request;
  const bool close = std::holds_alternative<R::Close>(request);
  // Done before the command is applied, so a Close that then fails has still ended the admitted
  // run.
  if (close) gate_->Retire();
  // Worked out before the apply, which moves the request away and may change Recovery.
  const bool retire = RetiresAfterApply(request) || (std::holds_alternative<R::Start>(request) && state_.Recovery);
  Logic::Expected<SnapshotRecords::TrackingSnapshot> result =
      closing_ && !close && !std::holds_alternative<R::Read>(request)
          ? Logic::Unexpected(WorkerGate::MakeApplicationClosingError())
          : Commands::ApplyCommandRequest(state_, std::move(command.Request), now, *setup_.Clock);
  if (result) {
    // Retirement comes before publishing and replying, so neither goes out while the old run is
    // still admitted.
    if (retire) gate_->Retire();
    // Publish and not PublishLast: the snapshot still has to travel in the reply, so its rows
    // cannot be given back to the state.
    Publish(*result);
  } else {
    BuildAndPublish(now);
  }
  // Only a successful Close ends the loop. After a failed one the worker goes on, so the close can
  // be tried again or cancelled.
  const bool ended = close && result.has_value();
  command.Reply.Send(std::move(result));
  stop = ended;
}

void TrackingWorkerLoop::OpenRun(M::CaptureRunRequest request) {
  // The generation check, the opening and the admission form one hold, so no retirement can slip
  // in and leave an invalidated run admitted. Nothing called in here may use the gate's own
  // methods, since its mutex is not recursive.
  gate_->WithLock([&](WorkerGate::GateRecord& gate) {
    if (gate.Closing || request.Generation == std::numeric_limits<uint64_t>::max() ||
        request.Generation != gate.Generation) {
      gate.AdmittedRun.reset();
      request.Reply.Send(Logic::Fail(ErrorCodes::kCaptureCancelled, "Capture startup was invalidated."));
      return;
    }
    auto run = CaptureEvents::OpenCaptureRun(state_, request.Live, Now());
    if (run) gate.AdmittedRun = run->RunId;
    else gate.AdmittedRun.reset();
    // Sent after the admission is set, so the requester's first envelope already finds its run
    // admitted.
    request.Reply.Send(std::move(run));
  });
}

void TrackingWorkerLoop::ApplyEnvelope(M::CaptureEventDelivery delivery) {
  const uint64_t now = Now();
  CaptureEvents::EnvelopeOutcome outcome = CaptureEvents::ApplyCaptureEnvelope(state_, delivery.Envelope, now);
  // Handled before the outcome is looked at, so a pickup is delivered even when the envelope ends
  // in an error. Without a hook it is dropped.
  if (state_.PendingCompanionPickup) {
    PageRecords::CompanionPickupRecord pickup = std::move(*state_.PendingCompanionPickup);
    // A moved-from optional still counts as filled; without the reset the next envelope would
    // deliver an emptied pickup.
    state_.PendingCompanionPickup.reset();
    if (setup_.DeliverCompanionPickup) setup_.DeliverCompanionPickup(std::move(pickup));
  }
  if (!outcome) {
    BuildAndPublish(now);
    delivery.Reply.Send(Logic::Unexpected(outcome.error()));
    return;
  }
  // An outcome without error may still hold no snapshot, and then there is nothing to publish for
  // this envelope.
  if (*outcome) PublishLast(std::move(**outcome));
  delivery.Reply.Send({});
}

void TrackingWorkerLoop::Tail() {
  const uint64_t now = Now();
  if (CaptureEvents::TickTracking(state_, now)) BuildAndPublish(now);
  ClearStaleAdmission();
  if (setup_.StartCaptureHook) {
    // Remembered before the retry tick, so that a recovery which ends within it is published at
    // once instead of at the next full second.
    const bool recovering = state_.Recovery.has_value();
    if (auto restart = CaptureRecovery::TickRecoveryRetry(state_, now)) {
      // Admitted before the hook starts the capture, or its first events could be refused. The
      // hook itself runs outside the lock.
      gate_->WithLock([&](WorkerGate::GateRecord& gate) { gate.AdmittedRun = restart->RunId; });
      setup_.StartCaptureHook(std::move(*restart));
    }
    if (recovering && !state_.Recovery) BuildAndPublish(now);
  }
  // Repeated because the retry tick may have changed which run is current since the first check.
  ClearStaleAdmission();
  const auto instant = setup_.Clock->Now();
  if (instant - second_mark_ < std::chrono::seconds(1)) return;
  // Moves even when the session is idle, or NextWait would keep returning 0 and the loop would
  // spin. It is set to the present instant, so a turn 1300 ms after the mark puts the next one at
  // 2300 ms, with no catching up.
  second_mark_ = instant;
  if (state_.Session.Ledger.Phase != TrackingPhase::Running && !state_.Recovery) return;
  const uint64_t second_now = Now();
  if (instant - checkpoint_mark_ >= milliseconds(kCheckpointMilliseconds)) {
    // Moved before the save, so a failed checkpoint is tried again only after another full
    // interval.
    checkpoint_mark_ = instant;
    if (auto saved = State::CheckpointIfNeeded(state_, second_now); !saved) RecordBackgroundFailure(saved.error());
  }
  BuildAndPublish(second_now);
}

void TrackingWorkerLoop::ClearStaleAdmission() {
  gate_->WithLock([&](WorkerGate::GateRecord& gate) {
    if (gate.AdmittedRun && !CaptureEvents::IsCurrentCaptureRun(state_, *gate.AdmittedRun)) gate.AdmittedRun.reset();
  });
}

void TrackingWorkerLoop::BuildAndPublish(uint64_t now) {
  auto snapshot = Snapshot::BuildTrackingSnapshot(state_, now);
  // When the snapshot cannot be built nothing is sent, and the last published one stands.
  if (snapshot) PublishLast(std::move(*snapshot));
}

void TrackingWorkerLoop::PublishLast(SnapshotRecords::TrackingSnapshot snapshot) {
  // Publishing only reads the snapshot, so its rows can be handed back to the state afterwards.
  // Callers must have no further use for it.
  Publish(snapshot);
  Snapshot::ReturnRows(state_, std::move(snapshot));
}

void TrackingWorkerLoop::Publish(const SnapshotRecords::TrackingSnapshot& snapshot) {
  if (setup_.Publisher) Publisher::PublishTrackingState(*setup_.Publisher, snapshot);
}

void TrackingWorkerLoop::RecordBackgroundFailure(const Logic::CommandError& error) {
  Checkpoint::RecordCheckpointFailure(state_, error);
}

void RunTrackingWorker(Platform::Channels::BoundedReceiver<M::WorkerMessage> receiver, TrackingWorkerLoop& loop,
                       std::stop_token stop) {
  Platform::Runtime::Notification wake;
  receiver.AttachWake(wake);
  // Runs on the thread asking for the stop: it only cuts the wait short.
  const std::stop_callback wake_on_stop(stop, [wake] { wake.Notify(); });
  while (!stop.stop_requested()) {
    // Taken before the wait, so a handler given this time may see it up to one wait behind.
    // Handlers that need the present moment call Now themselves.
    const uint64_t turn_time = loop.Now();
    std::optional<M::WorkerMessage> message = receiver.TryReceive();
    // A closed queue is not waited on: what it still holds is drained turn by turn, and then the
    // loop ends.
    if (!message && !receiver.IsClosed()) {
      wake.BlockingWaitFor(loop.NextWait());
      if (stop.stop_requested()) return;
      message = receiver.TryReceive();
    }
    // Closed counts only with no message in hand, so RunTurn never stops for it while one is still
    // to be handled.
    const bool closed = !message && receiver.IsClosed();
    if (loop.RunTurn(turn_time, std::move(message), closed) == TurnEnd::Stop) return;
  }
}

}  // namespace Tracking::WorkerLoop
