// CoupledRequests: Start, the capture-stopping requests and the shortcut.

#include "Desktop/Source/Commands/CoupledRequests.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Source/Capture/CaptureRuns.hpp"

namespace Desktop::CoupledRequests {
namespace {

using Logic::Expected;
using Logic::Fail;
using Logic::Unexpected;
using Tracking::Requests::CommandRequest;
using Tracking::Requests::RequestKind;
using Tracking::SnapshotRecords::TrackingPhase;

// Takes no permit and starts no capture, so it can be used while a caller holds the permit. The
// owner is only a reference here, so callers must await it while their own handle is alive.
Task<Expected<TrackingSnapshot>> Send(const OwnerHandle& owner, CommandRequest request) {
  co_return co_await owner->Tracker()->SendTrackingCommand(std::move(request));
}

Task<Expected<TrackingSnapshot>> SendRead(const OwnerHandle& owner) {
  CommandRequest read = Tracking::Requests::Read{};
  co_return co_await Send(owner, std::move(read));
}

// The pause goes through Send and not RunCoupledTrackingCommand, which would wait for the permit
// that the calling request still holds.
Task<void> SendPauseIgnoringResult(const OwnerHandle& owner) {
  CommandRequest pause = Tracking::Requests::Pause{};
  Logic::IgnoreError(co_await Send(owner, std::move(pause)), "the failure that led to the pause is the one reported");
}

// Starts capture for a tracker that went Running. When that fails, the
// tracker is read again and paused when it is still Running (one that moved
// to Recovering meanwhile is left alone); the capture error comes back, or
// the Read's error when the tracker cannot be read.
Task<Expected<void>> StartCaptureOrPause(OwnerHandle owner) {
  Expected<void> started = co_await CaptureRuns::StartCaptureRun(owner);
  if (started) co_return started;
  // The phase is read afresh because the tracker may have moved on while capture was starting.
  auto read = co_await SendRead(owner);
  if (!read) co_return Unexpected(std::move(read).error());
  if (read->Phase == TrackingPhase::Running) co_await SendPauseIgnoringResult(owner);
  co_return started;
}

Task<Expected<TrackingSnapshot>> RunStoppingRequest(OwnerHandle owner, CommandRequest request) {
  // The invalidation is issued before the permit is awaited, so it does not have to queue behind a
  // request that holds the permit.
  auto barrier = owner->Tracker()->InvalidateCaptureStartup();
  if (!barrier) co_return Unexpected(std::move(barrier).error());
  co_await barrier->Receive();  // Any reply, or none, ends the wait.
  // The permit is held until the coroutine returns, so the stop, the request and a possible
  // restart are one unit to other permit holders. Closing is tested after the wait because it may
  // have begun meanwhile.
  auto permit = co_await owner->OperationPermit().Acquire();
  if (owner->IsClosing()) co_return Fail(ErrorCodes::kCaptureStopped, "Application is closing.");
  co_await CaptureNetwork::StopOwnerClient(owner, CaptureNetwork::StopWhile::HoldingSlot);

  auto sent = co_await Send(owner, std::move(request));
  if (sent) {
    // The client was stopped above, so a tracker that is still Running after the request, as it
    // may be after SelectSpot, needs a new capture run.
    if (sent->Phase == TrackingPhase::Running) {
      Expected<void> started = co_await StartCaptureOrPause(owner);
      if (!started) co_return Unexpected(std::move(started).error());
    }
    co_return co_await SendRead(owner);
  }
  // The request failed but capture is already stopped, so it is started again for a tracker that
  // is still Running. The caller gets the request's own error, unless this read fails too.
  auto read = co_await SendRead(owner);
  if (!read) co_return Unexpected(std::move(read).error());
  if (read->Phase == TrackingPhase::Running) {
    Expected<void> started = co_await CaptureRuns::StartCaptureRun(owner);
    if (!started) co_await SendPauseIgnoringResult(owner);
  }
  co_return sent;
}

// Makes sure the tracker has a chosen adapter, probing for one when it has none.
Task<Expected<void>> EnsureChosenAdapter(OwnerHandle owner) {
  auto selected = co_await owner->Tracker()->RequestSelectedAdapter();
  if (!selected) co_return Unexpected(std::move(selected).error());
  // The outer layer is the request's outcome and the inner one the choice itself; an existing
  // choice skips the probe.
  if (*selected) co_return Expected<void>{};
  auto scan = co_await CaptureAdapters::ProbeCaptureAdapters(owner, CaptureNetwork::Scan::Probe);
  if (!scan) co_return Unexpected(std::move(scan).error());
  if (!scan->SelectedAdapter) co_return Unexpected(Logic::NewCommandErrorOwned(ErrorCodes::kCaptureAdapter, std::move(scan->Detail)));
  co_return Expected<void>{};
}

Task<Expected<TrackingSnapshot>> RunStartRequest(OwnerHandle owner) {
  auto permit = co_await owner->OperationPermit().Acquire();
  if (owner->IsClosing()) co_return Fail(ErrorCodes::kCaptureStopped, "Application is closing.");
  auto read = co_await SendRead(owner);
  if (!read) co_return read;
  // A Start while Running changes nothing and returns the state just read.
  if (read->Phase == TrackingPhase::Running) co_return read;
  // A Recovering tracker goes straight to Start, without the adapter check.
  if (read->Phase != TrackingPhase::Recovering) {
    Expected<void> chosen = co_await EnsureChosenAdapter(owner);
    if (!chosen) co_return Unexpected(std::move(chosen).error());
  }
  CommandRequest start = Tracking::Requests::Start{};
  auto started = co_await Send(owner, std::move(start));
  if (!started) co_return started;
  if (started->Phase == TrackingPhase::Running) {
    Expected<void> capture = co_await StartCaptureOrPause(owner);
    if (!capture) co_return Unexpected(std::move(capture).error());
  }
  // Reads again because starting capture takes time, and the snapshot from Start may be out of
  // date.
  co_return co_await SendRead(owner);
}

}  // namespace

Coupling CouplingOf(const CommandRequest& request) {
  const RequestKind kind = Tracking::Requests::KindOf(request);
  if (kind == RequestKind::Start) return Coupling::StartsCapture;
  // For example, Pause is in the set and gives StopsCapture, while Read is not and gives Plain.
  if (kCaptureInvalidating.Contains(kind)) return Coupling::StopsCapture;
  return Coupling::Plain;
}

Task<Expected<TrackingSnapshot>> RunCoupledTrackingCommand(OwnerHandle owner, CommandRequest request) {
  switch (CouplingOf(request)) {
    case Coupling::StopsCapture:
      co_return co_await RunStoppingRequest(std::move(owner), std::move(request));
    case Coupling::StartsCapture:
      // The request itself is not passed on, since RunStartRequest builds its own Start once its
      // checks are done.
      co_return co_await RunStartRequest(std::move(owner));
    case Coupling::Plain:
      break;
  }
  co_return co_await Send(owner, std::move(request));
}

Task<Expected<void>> ToggleTrackingFromShortcut(OwnerHandle owner) {
  // This read holds no permit, so the phase can change before the request runs. RunStartRequest
  // reads it again under the permit, so a Start that finds the tracker already Running does
  // nothing.
  auto read = co_await SendRead(owner);
  if (!read) co_return Unexpected(std::move(read).error());
  const bool tracking = Logic::TrackingPhases::IsTracking(read->Phase);
  CommandRequest request = tracking ? CommandRequest{Tracking::Requests::Pause{}} : CommandRequest{Tracking::Requests::Start{}};
  auto result = co_await RunCoupledTrackingCommand(std::move(owner), std::move(request));
  if (!result) co_return Unexpected(std::move(result).error());
  co_return Expected<void>{};
}

}  // namespace Desktop::CoupledRequests
