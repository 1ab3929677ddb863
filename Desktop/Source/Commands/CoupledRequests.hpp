#pragma once
// CoupledRequests: tracker requests sent with capture kept in step: a Start
// needs a chosen adapter (probed for when there is none) and a capture run
// once the tracker runs; Pause, Reset, LoadHistory, SelectSpot and
// SetAutoSpotDetection first cancel any capture start on its way and stop
// the worker. The capture half of tracking_command and the whole work of the
// global start/pause shortcut. Thread: tasks of the run time.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Commands/TrackerCommand.hpp"

namespace Desktop::CoupledRequests {

using CaptureNetwork::OwnerHandle;
using Platform::Runtime::Task;
using Tracking::SnapshotRecords::TrackingSnapshot;

// The requests that first cancel a capture start and stop the worker.
inline constexpr Tracking::Requests::RequestKindSet kCaptureInvalidating{
    Tracking::Requests::RequestKind::LoadHistory, Tracking::Requests::RequestKind::SelectSpot,
    Tracking::Requests::RequestKind::SetAutoSpotDetection, Tracking::Requests::RequestKind::Pause,
    Tracking::Requests::RequestKind::Reset};

enum class Coupling { Plain, StopsCapture, StartsCapture };
Coupling CouplingOf(const Tracking::Requests::CommandRequest& request);

// Sends `request` to the owner's tracker with the capture coordination of
// its kind and returns the tracker's state after it (or the error). Capture
// requests wait for the operation permit and refuse while closing
// ("CaptureStopped" "Application is closing."); plain ones neither. When a
// capture run cannot start after the tracker went Running, the tracker is
// paused again when it is still Running, and the capture error is returned.
Task<Logic::Expected<TrackingSnapshot>> RunCoupledTrackingCommand(OwnerHandle owner,
                                                                  Tracking::Requests::CommandRequest request);

// The shortcut's tracker side: Read, then Pause while Running or
// Recovering, else Start, through RunCoupledTrackingCommand. The shell
// emits a failure as "tracking-error".
Task<Logic::Expected<void>> ToggleTrackingFromShortcut(OwnerHandle owner);

// tracking_command's coordination of every request, through the owner.
class CoupledTrackerCoordinator final : public TrackerCommand::TrackerCoordinator {
 public:
  explicit CoupledTrackerCoordinator(OwnerHandle owner) : owner_(std::move(owner)) {}
  Task<Logic::Expected<TrackingSnapshot>> CoordinateTrackerRequest(Tracking::Requests::CommandRequest request) override {
    co_return co_await RunCoupledTrackingCommand(owner_, std::move(request));
  }

 private:
  const OwnerHandle owner_;
};

}  // namespace Desktop::CoupledRequests
