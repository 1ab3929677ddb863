#pragma once
// WorkerLoop: the turns of the tracking worker thread. Each turn settles what
// other threads signalled through the gate, applies one message and sends its
// reply, then runs the heartbeat and recovery tick, the admitted-run checks,
// the recovery retry and, once a second while a session runs or recovers, a
// fresh snapshot. The loop owns the TrackingState alone. Its clock is
// injectable, so tests and the harness drive turns by hand.
// Thread: worker (every method; checked): the thread that builds the loop.

#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/ThreadChecker.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Engine/Commands.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"
#include "Tracking/Source/Engine/State.hpp"
#include "Tracking/Source/Worker/WorkerGate.hpp"
#include "Tracking/Source/Worker/WorkerMessages.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tracking::WorkerLoop {

inline constexpr std::chrono::milliseconds kMaxWait{250};
inline constexpr uint64_t kCheckpointMilliseconds = 5'000;

// Everything the worker thread is given at its start.
struct WorkerSetup {
  std::filesystem::path DataFolder;
  std::optional<std::filesystem::path> CacheFolder;
  std::shared_ptr<Publisher::PublishTarget> Publisher;
  std::function<void(CaptureRun::CaptureStartRequest)> StartCaptureHook;           // Optional.
  std::function<void(PageRecords::CompanionPickupRecord)> DeliverCompanionPickup;  // Optional.
  // Turn times, the once-a-second marks and the commands' time stamps.
  std::shared_ptr<const Platform::Runtime::Clock> Clock = std::make_shared<Platform::Runtime::SystemClock>();
};

enum class TurnEnd { Continue, Stop };

class TrackingWorkerLoop {
 public:
  // Builds the state from the data folder, then takes the clock origin and
  // both marks.
  TrackingWorkerLoop(WorkerSetup setup, std::shared_ptr<WorkerGate::WorkerGate> gate);
  // For tests: a state built by the caller.
  TrackingWorkerLoop(WorkerSetup setup, std::shared_ptr<WorkerGate::WorkerGate> gate, State::TrackingState state);

  // Worker-clock milliseconds since the origin.
  uint64_t Now() const;
  // How long the next wait may last: 250 ms, less in the last quarter of a
  // second period, 0 once the second mark is a whole second old.
  std::chrono::milliseconds NextWait() const;
  // One turn after the wait: `message` is what arrived (none: timed out), or
  // `queue_closed` says every sender is gone.
  TurnEnd RunTurn(uint64_t turn_time, std::optional<WorkerMessages::WorkerMessage> message, bool queue_closed);

  State::TrackingState& TrackingState() {
    DRAVEL_CHECK_THREAD(thread_);
    return state_;
  }

 private:
  void GateSignals();
  void Dispatch(uint64_t turn_time, WorkerMessages::WorkerMessage message, bool& stop);
  void ApplyCommand(WorkerMessages::FrontEndCommand command, bool& stop);
  void OpenRun(WorkerMessages::CaptureRunRequest request);
  void ApplyEnvelope(WorkerMessages::CaptureEventDelivery delivery);
  void Tail();
  void ClearStaleAdmission();
  void BuildAndPublish(uint64_t now);
  void Publish(const SnapshotRecords::TrackingSnapshot& snapshot);
  // Publishes a snapshot nobody else needs, then gives its rows back.
  void PublishLast(SnapshotRecords::TrackingSnapshot snapshot);
  void RecordBackgroundFailure(const Logic::CommandError& error);

  WorkerSetup setup_;
  std::shared_ptr<WorkerGate::WorkerGate> gate_;
  State::TrackingState state_;
  std::chrono::steady_clock::time_point origin_;
  std::chrono::steady_clock::time_point second_mark_;
  std::chrono::steady_clock::time_point checkpoint_mark_;
  bool closing_ = false;  // The gate's closing flag as last read; GateSignals acts on its rise alone.
  DRAVEL_THREAD_CHECKER(thread_);
};

// The thread body: waits on `receiver` and runs turns until the loop ends
// (every sender gone, or a Close that succeeded) or `stop` is requested; a
// stop wakes the wait and ends the loop before its next turn, leaving what is
// queued unanswered. The receiver goes when it returns.
void RunTrackingWorker(Platform::Channels::BoundedReceiver<WorkerMessages::WorkerMessage> receiver,
                       TrackingWorkerLoop& loop, std::stop_token stop = {});

}  // namespace Tracking::WorkerLoop
