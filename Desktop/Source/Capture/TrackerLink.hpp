#pragma once
// TrackerLink: the capture network owner's view of the tracking worker,
// wrapping a clone of its handle. Made once in main beside the worker and
// handed to CreateCaptureNetworkOwner. Thread: any.

#include "Desktop/Source/Capture/CaptureTracker.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Desktop::TrackerLink {

using CaptureTracker::OneShotReceiver;
using CaptureTracker::Task;
using CaptureTracker::TrackingSnapshot;

class TrackerLink final : public CaptureTracker::CaptureTracker {
 public:
  explicit TrackerLink(Tracking::Worker::TrackingWorker worker) : worker_(std::move(worker)) {}

  Task<Logic::Expected<TrackingSnapshot>> SendTrackingCommand(Tracking::Requests::CommandRequest request) override;
  Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter() override;
  Task<Logic::Expected<bool>> RequestExitLag() override;
  Task<Logic::Expected<void>> RequestAdapterChange(std::string adapter) override;
  Logic::Expected<OneShotReceiver<bool>> InvalidateCaptureStartup() override;
  Logic::Expected<OneShotReceiver<Desktop::CaptureTracker::CaptureRunReply>> RequestFlaggedCaptureRun() override;
  bool IsCaptureRunAdmitted(std::string_view run_id) override;
  Logic::Expected<Tracking::CaptureDelivery::AcknowledgementReceiver> ForwardCaptureEvent(
      Tracking::CaptureProtocol::CaptureEnvelope envelope) override;
  void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) override;

 private:
  Tracking::Worker::TrackingWorker worker_;
};

}  // namespace Desktop::TrackerLink
