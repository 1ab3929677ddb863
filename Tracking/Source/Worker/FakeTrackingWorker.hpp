#pragma once
// FakeTrackingWorker: a stand-in for the tracking worker's capture side, for
// tests and benchmarks of the capture link. One thread applies delivered
// envelopes in order (Ready, then pickups checked with CheckPickupSequence)
// and acknowledges each after applying it; a gate admits one run at a time.
// Thread: any (the applying thread is its own).

#include "Platform/Source/Channels.hpp"
#include "Tracking/Source/Capture/CaptureDelivery.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Tracking::FakeTrackingWorker {

using Tracking::CaptureDelivery::AcknowledgementReceiver;
using Tracking::CaptureDelivery::CaptureAcknowledgement;

struct Revocation {
  std::string RunId;
  Logic::CommandError Reason;
  bool Permanent = false;
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

enum class Acknowledging { AtOnce, Never };

class FakeTrackingWorker final : public Tracking::CaptureDelivery::CaptureDelivery {
 public:
  explicit FakeTrackingWorker(Acknowledging mode = Acknowledging::AtOnce, size_t queue_capacity = 64);
  ~FakeTrackingWorker() override;

  // Makes `run_id` the admitted run and begins it in the capture run record.
  void Admit(const std::string& run_id);

  Logic::Expected<AcknowledgementReceiver> ForwardCaptureEvent(
      CaptureProtocol::CaptureEnvelope envelope) override;
  void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) override;

  // What the worker thread applied, in order (copies).
  std::vector<CaptureProtocol::CaptureEnvelope> Applied() const;
  std::vector<uint64_t> AppliedSequences() const;
  std::vector<Revocation> Revocations() const;
  std::optional<std::string> AdmittedRun() const;
  // The most envelopes ever queued or applied but not yet acknowledged.
  size_t MaxInFlight() const { return max_in_flight_; }
  // Envelopes taken off the queue so far (acknowledged or held).
  size_t Delivered() const { return delivered_; }
  // Blocks until `count` envelopes were taken off the queue, or `timeout`.
  bool WaitForDelivered(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Delivery {
    CaptureProtocol::CaptureEnvelope Envelope;
    Platform::Channels::OneShotSender<CaptureAcknowledgement> Acknowledge;
  };
  void Run();
  CaptureAcknowledgement Apply(const CaptureProtocol::CaptureEnvelope& envelope);

  const Acknowledging mode_;
  mutable std::mutex gate_;
  std::optional<std::string> admitted_;    // Guarded by gate_.
  std::vector<Revocation> revocations_;    // Guarded by gate_.
  std::optional<Platform::Channels::BoundedSender<Delivery>> queue_;  // Guarded by gate_.
  Platform::Channels::BoundedReceiver<Delivery> inbox_;
  mutable std::mutex state_mutex_;
  CaptureRun::CaptureRunState run_;                          // Worker thread; read under state_mutex_.
  std::vector<CaptureProtocol::CaptureEnvelope> applied_;   // Guarded by state_mutex_.
  std::vector<uint64_t> sequences_;                          // Guarded by state_mutex_.
  std::vector<Platform::Channels::OneShotSender<CaptureAcknowledgement>> held_;  // Worker thread.
  std::atomic<size_t> delivered_{0};
  std::atomic<size_t> in_flight_{0};
  std::atomic<size_t> max_in_flight_{0};
  std::thread thread_;  // Last: joins before the fields die.
};

}  // namespace Tracking::FakeTrackingWorker
