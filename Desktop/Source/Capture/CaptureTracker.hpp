#pragma once
// CaptureTracker: what the capture network owner asks of the tracking worker:
// page requests, the chosen adapter and the ExitLag preference, capture runs
// and the gate, besides the event delivery every worker session needs. The
// tracking worker's handle is wrapped in it once in main; tests give a fake.
// Thread: any; every call is safe from any task and never blocks.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Tracking/Source/Capture/CaptureDelivery.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Pages/Requests.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Desktop::CaptureTracker {

using Platform::Channels::OneShotReceiver;
using Platform::Runtime::Task;
using Tracking::SnapshotRecords::TrackingSnapshot;

using CaptureRunReply = Logic::Expected<Tracking::CaptureRun::CaptureRunIdentity>;

class CaptureTracker : public Tracking::CaptureDelivery::CaptureDelivery {
 public:
  // Queues one request and awaits the tracker's new state or its refusal.
  // "Busy" when the queue is full, "WorkerStopped" when the worker is gone
  // or the reply is lost, "ApplicationClosing" while the gate is closing
  // (for every request but Read and Close).
  virtual Task<Logic::Expected<TrackingSnapshot>> SendTrackingCommand(Tracking::Requests::CommandRequest request) = 0;

  // The adapter id stored in the tracker's preferences (possibly none).
  // "CaptureBusy" / "Capture owner is unavailable." when the question cannot
  // be queued, "WorkerStopped" / "Capture owner has stopped." when the reply
  // is lost; the same two for the two calls below.
  virtual Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter() = 0;
  virtual Task<Logic::Expected<bool>> RequestExitLag() = 0;
  // Stores `adapter` as the chosen adapter, or refuses: "PauseRequired" while
  // tracking runs or recovers, "ApplicationClosing" while closing, a
  // preference storage error.
  virtual Task<Logic::Expected<void>> RequestAdapterChange(std::string adapter) = 0;

  // Under the gate lock: startup invalidated, generation raised, the
  // admitted run revoked; then a barrier is queued whose reply comes once
  // everything queued before it was handled. "CaptureBusy" / "Capture owner
  // is unavailable." when the barrier cannot be queued (the gate changes stay).
  virtual Logic::Expected<OneShotReceiver<bool>> InvalidateCaptureStartup() = 0;

  // Asks for a new capture run of the current generation; the reply holds
  // the new admitted run or the refusal ("CaptureCancelled",
  // "CaptureUnavailable"). Fails at once with "ApplicationClosing",
  // "CaptureGeneration" or "CaptureBusy".
  virtual Logic::Expected<OneShotReceiver<CaptureRunReply>> RequestFlaggedCaptureRun() = 0;

  // Byte-wise comparison with the gate's admitted run, under the gate lock.
  virtual bool IsCaptureRunAdmitted(std::string_view run_id) = 0;
};

}  // namespace Desktop::CaptureTracker
