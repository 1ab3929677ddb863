// FakeTrackingWorker: the gate, the queue and the applying thread.

#include "Tracking/Source/Worker/FakeTrackingWorker.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Capture/CaptureChecks.hpp"

namespace Tracking::FakeTrackingWorker {

using namespace CaptureProtocol;
using Platform::Channels::SendStatus;

// Passes capture events from any caller to one applying thread through a bounded queue, behind a
// gate that admits one run at a time. Each envelope travels with a one-shot sender, through which
// the thread answers after applying it, or which it holds back in Never mode. Where both mutexes
// are taken, gate_ comes before state_mutex_. The thread starts last, once inbox_ holds the real
// receiver.
FakeTrackingWorker::FakeTrackingWorker(Acknowledging mode, size_t queue_capacity)
    : mode_(mode), inbox_(nullptr) {
  auto [sender, receiver] = Platform::Channels::MakeBounded<Delivery>(queue_capacity);
  queue_.emplace(std::move(sender));
  inbox_ = std::move(receiver);
  thread_ = std::thread([this] { Run(); });
}

FakeTrackingWorker::~FakeTrackingWorker() {
  {
    std::lock_guard lock(gate_);
    // Dropping the only sender closes the queue, which ends the loop in Run. Without this the join
    // below would wait forever.
    queue_.reset();
  }
  thread_.join();
}

void FakeTrackingWorker::Admit(const std::string& run_id) {
  std::lock_guard lock(gate_);
  admitted_ = run_id;
  // Taken with gate_ still held, so no event of the new run can be queued before run_ names that
  // run.
  std::lock_guard state_lock(state_mutex_);
  run_ = {};
  run_.Run = CaptureRun::CaptureRunIdentity{run_id, "session"};
  run_.Stage = CaptureRun::CaptureStage::Starting;
}

Logic::Expected<AcknowledgementReceiver> FakeTrackingWorker::ForwardCaptureEvent(
    CaptureEnvelope envelope) {
  std::lock_guard lock(gate_);
  // An empty admitted_ equals no string, so everything is refused until Admit is called.
  if (admitted_ != envelope.RunId) return Logic::Fail(ErrorCodes::kCaptureRun, "Capture source run is no longer admitted.");
  auto [acknowledge, receiver] = Platform::Channels::MakeOneShot<CaptureAcknowledgement>();
  Delivery delivery{std::move(envelope), std::move(acknowledge)};
  // Counted before the send: once queued, the applying thread may take the
  // delivery (and count it out) before TrySend has even returned.
  const size_t in_flight = ++in_flight_;
  const SendStatus status = queue_ ? queue_->TrySend(std::move(delivery)) : SendStatus::Closed;
  if (status != SendStatus::Sent) --in_flight_;
  if (status == SendStatus::Full) {
    // Recorded before the reset because it still reads admitted_. After this, events of the run
    // fail until it is admitted again.
    revocations_.push_back({*admitted_,
                            Logic::NewCommandError(ErrorCodes::kCaptureQueueFull,
                                                   "Capture events exceeded queue capacity; totals may be incomplete."),
                            false});
    admitted_.reset();
    return Logic::Fail(ErrorCodes::kCaptureQueueFull, "Capture queue is full; capture has been revoked.");
  }
  if (status == SendStatus::Closed) {
    admitted_.reset();
    return Logic::Fail(ErrorCodes::kWorkerStopped, "Capture owner has stopped.");
  }
  // Raises the maximum without ever lowering it. With 3 stored and 5 in flight it writes 5; a
  // failed exchange reloads `seen` and the test runs again.
  for (size_t seen = max_in_flight_; in_flight > seen && !max_in_flight_.compare_exchange_weak(seen, in_flight);) {
  }
  return std::move(receiver);
}

void FakeTrackingWorker::RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) {
  std::lock_guard lock(gate_);
  // Revoking a run that is not admitted leaves no record, so a repeated call adds nothing.
  // Envelopes already queued can still be applied, as run_ is untouched.
  if (admitted_ != run_id) return;
  admitted_.reset();
  revocations_.push_back({std::string(run_id), std::move(reason), permanent});
}

CaptureAcknowledgement FakeTrackingWorker::Apply(const CaptureEnvelope& envelope) {
  TRY_VOID(CaptureChecks::ValidateCaptureEnvelope(envelope));
  std::lock_guard lock(state_mutex_);
  // The run is checked again here because Admit may have switched runs while the envelope was
  // waiting in the queue.
  if (!run_.Run || run_.Run->RunId != envelope.RunId)
    return Logic::Fail(ErrorCodes::kCaptureRun, "Capture source run is no longer admitted.");
  // Stored before the pickup checks, so an envelope whose sequence is then refused still appears
  // in Applied.
  applied_.push_back(envelope);
  if (std::holds_alternative<ReadyEvent>(envelope.Event) && run_.Stage == CaptureRun::CaptureStage::Starting)
    run_.Stage = CaptureRun::CaptureStage::Ready;
  if (const auto* pickup = std::get_if<PickupEvent>(&envelope.Event)) {
    const uint64_t sequence = TRY(Logic::DecimalText::ParseDecimalU64(pickup->Sequence));
    if (TRY(CaptureRun::CheckPickupSequence(run_, sequence))) {
      run_.LastSequence = sequence;
      sequences_.push_back(sequence);
    }
  }
  return {};
}

void FakeTrackingWorker::Run() {
  while (auto delivery = inbox_.BlockingReceive()) {
    auto answer = Apply(delivery->Envelope);
    --in_flight_;
    // Counted after Apply, so once WaitForDelivered succeeds the results are visible, although the
    // answer may not have been sent yet.
    ++delivered_;
    if (mode_ == Acknowledging::Never) {
      // Keeps the sender alive, so the acknowledgement stays pending instead of ending with a
      // destroyed sender.
      held_.push_back(std::move(delivery->Acknowledge));
      continue;
    }
    delivery->Acknowledge.Send(std::move(answer));
  }
}

std::vector<CaptureEnvelope> FakeTrackingWorker::Applied() const {
  std::lock_guard lock(state_mutex_);
  return applied_;
}

std::vector<uint64_t> FakeTrackingWorker::AppliedSequences() const {
  std::lock_guard lock(state_mutex_);
  return sequences_;
}

std::vector<Revocation> FakeTrackingWorker::Revocations() const {
  std::lock_guard lock(gate_);
  return revocations_;
}

std::optional<std::string> FakeTrackingWorker::AdmittedRun() const {
  std::lock_guard lock(gate_);
  return admitted_;
}

bool FakeTrackingWorker::WaitForDelivered(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The count is tested before the deadline, so a count already reached succeeds even with a zero
  // timeout.
  while (delivered_ < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace Tracking::FakeTrackingWorker
