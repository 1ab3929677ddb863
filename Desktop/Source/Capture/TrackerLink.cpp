// TrackerLink: each call passed to the tracking worker's handle.

#include "Desktop/Source/Capture/TrackerLink.hpp"

namespace Desktop::TrackerLink {

using Logic::Expected;

// Sends every request to the worker_ handle and gives back what the worker answers. The adapter
// change is the exception: it reduces the worker's answer to success or failure. The coroutine
// methods read worker_ through this link, so the link must stay alive until their tasks end; the
// others call straight through and return without waiting.
Task<Expected<TrackingSnapshot>> TrackerLink::SendTrackingCommand(Tracking::Requests::CommandRequest request) {
  co_return co_await worker_.SendTrackingCommand(std::move(request));
}

Task<Expected<std::optional<std::string>>> TrackerLink::RequestSelectedAdapter() {
  co_return co_await worker_.RequestSelectedAdapter();
}

Task<Expected<bool>> TrackerLink::RequestExitLag() { co_return co_await worker_.RequestExitLag(); }

Task<Expected<void>> TrackerLink::RequestAdapterChange(std::string adapter) {
  // The worker takes an optional adapter. A string passed here is always a present value, even
  // when empty, so this path never sends nullopt.
  std::optional<std::string> chosen = std::move(adapter);
  auto changed = co_await worker_.RequestAdapterChange(std::move(chosen));
  if (!changed) co_return Logic::Unexpected(std::move(changed).error());
  // The value the worker returned on success is dropped here.
  co_return Expected<void>{};
}

Expected<OneShotReceiver<bool>> TrackerLink::InvalidateCaptureStartup() { return worker_.InvalidateCaptureStartup(); }

Expected<OneShotReceiver<Desktop::CaptureTracker::CaptureRunReply>> TrackerLink::RequestFlaggedCaptureRun() {
  return worker_.RequestFlaggedCaptureRun();
}

bool TrackerLink::IsCaptureRunAdmitted(std::string_view run_id) { return worker_.IsCaptureRunAdmitted(run_id); }

Expected<Tracking::CaptureDelivery::AcknowledgementReceiver> TrackerLink::ForwardCaptureEvent(
    Tracking::CaptureProtocol::CaptureEnvelope envelope) {
  return worker_.ForwardCaptureEvent(std::move(envelope));
}

void TrackerLink::RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) {
  worker_.RevokeCaptureRun(run_id, std::move(reason), permanent);
}

}  // namespace Desktop::TrackerLink
