#pragma once
// CaptureDelivery: what a capture worker session needs of the tracking
// worker: hand it one envelope of the admitted run without waiting, and tell
// its gate that a run is revoked. The tracking worker's handle implements it;
// each session keeps a shared reference for its lifetime. Thread: any.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <string_view>

namespace Tracking::CaptureDelivery {

// The tracking worker's answer to one delivered envelope: success once it has
// applied it, or the error applying it produced. A dropped sender (no answer)
// reads as a closed channel.
using CaptureAcknowledgement = Logic::Expected<void>;
using AcknowledgementReceiver = Platform::Channels::OneShotReceiver<CaptureAcknowledgement>;

class CaptureDelivery {
 public:
  virtual ~CaptureDelivery() = default;

  // Offers the envelope to the worker's queue under the gate lock; never
  // waits. Errors: "CaptureRun" / "Capture source run is no longer admitted."
  // (the session drops such an event and goes on), "CaptureQueueFull" /
  // "Capture queue is full; capture has been revoked.", "WorkerStopped" /
  // "Capture owner has stopped.".
  virtual Logic::Expected<AcknowledgementReceiver> ForwardCaptureEvent(
      CaptureProtocol::CaptureEnvelope envelope) = 0;

  // When `run_id` is the admitted run: clears it and records the revocation
  // {run, reason, permanent}; otherwise nothing.
  virtual void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) = 0;
};

}  // namespace Tracking::CaptureDelivery
