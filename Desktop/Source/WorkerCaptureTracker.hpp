/*
 * Adapts the tracking worker's handle to the CaptureTracker interface, so that capture code can
 * talk to the worker through that interface. The class keeps no state besides the handle, which it
 * takes by value, and adds no locking or checks. Some calls are forwarded inline and return at
 * once, in two cases with a one-shot receiver that delivers the answer later. The others are
 * coroutines that await the worker's reply.
 */
#pragma once
// WorkerCaptureTracker: the tracking worker's handle as the capture network
// owner sees it (CaptureTracker): each call goes straight to the handle's
// queue or gate. Wrapped once where the owner is built. Thread: any.

#include "Desktop/Source/CaptureTracker.hpp"
#include "Tracking/Source/Worker.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Desktop::WorkerCaptureTracker {

class WorkerCaptureTracker final : public CaptureTracker::CaptureTracker {
 public:
  explicit WorkerCaptureTracker(Tracking::Worker::TrackingWorker worker) : worker_(std::move(worker)) {}

  Logic::Expected<Tracking::CaptureDelivery::AcknowledgementReceiver> ForwardCaptureEvent(
      Tracking::CaptureProtocol::CaptureEnvelope envelope) override {
    return worker_.ForwardCaptureEvent(std::move(envelope));
  }
  // Returns nothing, so the caller learns of no outcome. The reason is moved on to the worker,
  // while the run id is only a view and must stay valid during the call.
  void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) override {
    worker_.RevokeCaptureRun(run_id, std::move(reason), permanent);
  }
  Platform::Runtime::Task<Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot>> SendTrackingCommand(
      Tracking::Requests::CommandRequest request) override;
  Platform::Runtime::Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter() override;
  Platform::Runtime::Task<Logic::Expected<bool>> RequestExitLag() override;
  Platform::Runtime::Task<Logic::Expected<void>> RequestAdapterChange(std::string adapter) override;
  Logic::Expected<Platform::Channels::OneShotReceiver<bool>> InvalidateCaptureStartup() override {
    return worker_.InvalidateCaptureStartup();
  }
  Logic::Expected<Platform::Channels::OneShotReceiver<Desktop::CaptureTracker::CaptureRunReply>> RequestFlaggedCaptureRun()
      override {
    return worker_.RequestFlaggedCaptureRun();
  }
  bool IsCaptureRunAdmitted(std::string_view run_id) override { return worker_.IsCaptureRunAdmitted(run_id); }

 private:
  Tracking::Worker::TrackingWorker worker_;
};

}  // namespace Desktop::WorkerCaptureTracker
