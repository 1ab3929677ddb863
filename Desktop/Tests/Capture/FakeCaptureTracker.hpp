/*
 * Plays the tracking engine towards the capture owner, with one TrackerState behind one mutex.
 * Commands pass through SendTrackingCommand into Apply, which moves the phase;
 * RequestFlaggedCaptureRun admits a run while the phase is Running, and ForwardCaptureEvent and
 * RevokeCaptureRun then compare their run id with the admitted one. One-shot replies are filled
 * before their receiver is returned, so a caller never waits for another thread. Tests arrange and
 * read the state through With and Copy.
 */
#pragma once
// FakeCaptureTracker: a tracker for tests of the capture network owner. It
// keeps a phase that Start and Pause move as the tracking engine would, the
// chosen adapter and ExitLag, a gate that admits one run at a time, and it
// records every request, revocation and delivered event. Thread: any (one
// mutex). Test code only.

#include "Desktop/Source/Capture/CaptureTracker.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Desktop::FakeCaptureTracker {

using Logic::CommandError;
using Logic::Expected;
using Platform::Channels::MakeOneShot;
using Platform::Runtime::Task;
using Tracking::Requests::RequestKind;
using Tracking::SnapshotRecords::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

struct Revocation {
  std::string RunId;
  CommandError Reason;
  bool Permanent = false;
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

struct TrackerState {
  TrackingPhase Phase = TrackingPhase::Idle;
  std::optional<std::string> Adapter;
  bool ExitLag = false;
  // A refused kind is still recorded in Sent, but the phase stays as it was.
  std::map<RequestKind, CommandError> Refusals;  // requests the tracker refuses
  std::optional<CommandError> BarrierError;       // InvalidateCaptureStartup cannot queue
  std::vector<std::string> Sent;                  // action names, in order
  // Empty means the gate is closed. A newer run replaces the id without adding a Revocation.
  std::optional<std::string> Admitted;
  std::vector<Revocation> Revocations;
  std::vector<Tracking::CaptureProtocol::CaptureEnvelope> Events;
  // The size of this list gives the next run id its suffix, so clearing it would make ids repeat.
  std::vector<std::string> IssuedRuns;
  size_t Invalidations = 0;
};

class FakeCaptureTracker final : public CaptureTracker::CaptureTracker {
 public:
  // Runs f under the lock. f must not call another method of this tracker, because std::mutex is
  // not recursive, and should return a value: decltype(auto) would hand a reference to the state
  // out past the lock.
  template <class F>
  decltype(auto) With(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  // Copies under the lock, so a test can compare several fields from the same moment.
  TrackerState Copy() {
    std::lock_guard lock(mutex_);
    return state_;
  }

  // g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  Task<Expected<TrackingSnapshot>> SendTrackingCommand(Tracking::Requests::CommandRequest request) override {
    co_return Apply(request);
  }
#pragma GCC diagnostic pop
  Task<Expected<std::optional<std::string>>> RequestSelectedAdapter() override {
    co_return With([](TrackerState& s) { return s.Adapter; });
  }
  Task<Expected<bool>> RequestExitLag() override {
    co_return With([](TrackerState& s) { return s.ExitLag; });
  }
  Task<Expected<void>> RequestAdapterChange(std::string adapter) override {
    co_return With([&](TrackerState& s) -> Expected<void> {
      // Recovering counts as tracking too. A refusal leaves the adapter as it was.
      if (IsTracking(s.Phase)) return Logic::Fail("PauseRequired", "Pause before changing the capture adapter.");
      s.Adapter = adapter;
      return {};
    });
  }
  Expected<Platform::Channels::OneShotReceiver<bool>> InvalidateCaptureStartup() override {
    std::lock_guard lock(mutex_);
    // The count and the closing of the gate come before the BarrierError check, so a failed
    // barrier also leaves no run admitted.
    ++state_.Invalidations;
    state_.Admitted.reset();
    if (state_.BarrierError) return Logic::Unexpected(*state_.BarrierError);
    auto [sender, receiver] = MakeOneShot<bool>();
    sender.Send(true);
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(receiver);
  }
  Expected<Platform::Channels::OneShotReceiver<Desktop::CaptureTracker::CaptureRunReply>> RequestFlaggedCaptureRun() override {
    std::lock_guard lock(mutex_);
    auto [sender, receiver] = MakeOneShot<Desktop::CaptureTracker::CaptureRunReply>();
    if (state_.Phase != TrackingPhase::Running) {
      // The refusal travels inside the reply; the outer Expected still succeeds.
      sender.Send(Logic::Fail("CaptureUnavailable", "Start a usable session before starting capture."));
    } else {
      // The large constant keeps the last group at twelve digits: the first run ends in
      // 100000000000, the second in 100000000001.
      std::string run = "7f3e2a10-0c4b-4d6e-9a8f-" + std::to_string(100000000000 + state_.IssuedRuns.size());
      state_.IssuedRuns.push_back(run);
      state_.Admitted = run;
      sender.Send(Tracking::CaptureRun::CaptureRunIdentity{run, "session"});
    }
    return std::move(receiver);
  }
  bool IsCaptureRunAdmitted(std::string_view run_id) override {
    std::lock_guard lock(mutex_);
    return state_.Admitted && *state_.Admitted == run_id;
  }
  Expected<Tracking::CaptureDelivery::AcknowledgementReceiver> ForwardCaptureEvent(
      Tracking::CaptureProtocol::CaptureEnvelope envelope) override {
    std::lock_guard lock(mutex_);
    // The check and the append share one lock, so no event of a run can be recorded after its
    // revocation.
    if (!state_.Admitted || *state_.Admitted != envelope.RunId)
      return Logic::Fail("CaptureRun", "Capture source run is no longer admitted.");
    state_.Events.push_back(std::move(envelope));
    auto [sender, receiver] = MakeOneShot<Tracking::CaptureDelivery::CaptureAcknowledgement>();
    sender.Send(Expected<void>{});
    return std::move(receiver);
  }
  void RevokeCaptureRun(std::string_view run_id, CommandError reason, bool permanent) override {
    std::lock_guard lock(mutex_);
    // Revoking a run that is not admitted leaves no trace, so revoking the same run twice records
    // one entry.
    if (!state_.Admitted || *state_.Admitted != run_id) return;
    state_.Admitted.reset();
    state_.Revocations.push_back({std::string(run_id), std::move(reason), permanent});
  }

 private:
  static bool IsTracking(TrackingPhase phase) {
    return phase == TrackingPhase::Running || phase == TrackingPhase::Recovering;
  }
  Expected<TrackingSnapshot> Apply(const Tracking::Requests::CommandRequest& request) {
    std::lock_guard lock(mutex_);
    const RequestKind kind = Tracking::Requests::KindOf(request);
    // Recorded before the refusal check, so Sent lists attempts and not just successes.
    state_.Sent.emplace_back(Tracking::Requests::ActionName(kind));
    if (auto refused = state_.Refusals.find(kind); refused != state_.Refusals.end())
      return Logic::Unexpected(refused->second);
    // Phase changes do not touch Admitted: a run stays admitted through Pause or Reset until it is
    // revoked, replaced or invalidated.
    if (kind == RequestKind::Start) state_.Phase = TrackingPhase::Running;
    // Pause from Idle leaves the phase Idle.
    if (kind == RequestKind::Pause && IsTracking(state_.Phase)) state_.Phase = TrackingPhase::Paused;
    if (kind == RequestKind::Reset) state_.Phase = TrackingPhase::Idle;
    // The other fields of the snapshot keep their defaults.
    TrackingSnapshot snapshot;
    snapshot.Phase = state_.Phase;
    return snapshot;
  }

  std::mutex mutex_;
  TrackerState state_;  // Guarded by mutex_.
};

}  // namespace Desktop::FakeCaptureTracker
