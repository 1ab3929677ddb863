#pragma once
// CaptureWorkerClient: the program's handle on one running "Capture.exe":
// starts the process with piped standard streams, spawns its session task
// (CaptureWorkerSession.hpp), lets any task submit a request and await the
// answer, and stops the process on demand. Shared by reference (the owner's
// slot, callers); one client serves exactly one worker process and is never
// revived once stopped. Thread: any; every call is safe from any task.
//
//   auto client = TRY(StartCaptureWorker(runtime, delivery, on_end));
//   Expected<CaptureResult> adapters = co_await SubmitCaptureRequest(client, ListAdaptersCommand{});
//   co_await StopCaptureWorkerClient(client);

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Capture/CaptureDelivery.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Desktop::CaptureWorkerClient {

using namespace std::chrono_literals;
using Platform::Runtime::Duration;
using Platform::Runtime::Task;
using Tracking::CaptureProtocol::CaptureCommand;
using Tracking::CaptureProtocol::CaptureResult;

inline constexpr size_t kRequestQueueCapacity = 8;
inline constexpr size_t kPendingPermits = 8;

// The fixed waits of the worker link.
struct CaptureTimings {
  Duration RequestLimit = 8s;       // reply deadline, and limit for writing one request line
  Duration Tick = 25ms;             // deadline checks
  Duration ShutdownLineLimit = 250ms;
  Duration ExitWait = 500ms;        // after standard input is closed, before the kill
  Duration StopWait = 3s;           // a stop's wait for the session before it cancels it
};

// One request as queued for the session: the command and where its answer goes.
using CaptureAnswer = Logic::Expected<CaptureResult>;
struct CaptureClientRequest {
  CaptureCommand Command;
  Platform::Channels::OneShotSender<CaptureAnswer> ReplyTo;
};

// Called at most once, when the session ends for any reason but a stop.
using SessionEndCallback = std::function<void(const Logic::CommandError&)>;

// What the client shares with its session: the stop flag and notice, and
// the session's two pipe readers, which a stop that had to cancel the
// session ends itself, so that no pipe of the killed worker outlives it.
struct ClientSignals {
  std::atomic<bool> IsStopped{false};
  Platform::Runtime::Notification StopNotice;  // single permit: remembered until the session takes it
  std::mutex Mutex;
  std::vector<Platform::Runtime::TaskHandle> PipeReaders;  // Guarded by Mutex.
};

// Where the worker is and what it is told. Production callers use the
// defaults; tests name their own scenario variables.
struct CaptureWorkerLaunch {
  std::vector<std::pair<std::string, std::string>> ExtraEnvironment;
  CaptureTimings Timings;
  // The clock of the session's tick and reply deadlines; nullptr: the system's.
  std::shared_ptr<const Platform::Runtime::Clock> DeadlineClock;
  // Called on the session's task once a request line's write is held up by
  // the worker's full input pipe; tests stop the session at that moment.
  std::function<void()> RequestLineWaiting;
};

class CaptureWorkerClient {
 public:
  CaptureWorkerClient(Platform::Channels::BoundedSender<CaptureClientRequest> requests,
                      std::shared_ptr<ClientSignals> signals, CaptureTimings timings);

  bool IsStopped() const { return signals_->IsStopped; }
  // Calls of SubmitCaptureRequest holding a permit (queued or in flight).
  size_t OutstandingRequests() const { return kPendingPermits - permits_.Available(); }

 private:
  friend Logic::Expected<std::shared_ptr<CaptureWorkerClient>> StartCaptureWorker(
      Platform::Runtime::Runtime&, std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery>,
      SessionEndCallback, const CaptureWorkerLaunch&);
  friend Task<CaptureAnswer> SubmitCaptureRequest(std::shared_ptr<CaptureWorkerClient>, CaptureCommand);
  friend Task<void> StopCaptureWorkerClient(std::shared_ptr<CaptureWorkerClient>);

  Platform::Channels::BoundedSender<CaptureClientRequest> requests_;
  Platform::Channels::Semaphore permits_{kPendingPermits};
  std::shared_ptr<ClientSignals> signals_;
  const CaptureTimings timings_;
  Platform::Channels::Semaphore session_lock_{1};  // the async lock around session_task_
  std::optional<Platform::Runtime::TaskHandle> session_task_;  // Guarded by session_lock_.
};

// The path of "Capture.exe" in the folder of the running executable, not
// tested for existence; "CapturePath" / "Application directory unavailable."
// when that folder cannot be determined.
[[nodiscard]] Logic::Expected<std::filesystem::path> LocateCaptureExecutable();

// Starts "Capture.exe" with DravelRuntimeResources set and spawns its
// session. Does not wait. Errors: those of LocateCaptureExecutable and of
// the runtime-resource lookup, "CaptureUnavailable" / "Couldn't start
// Capture.exe. " + the platform's text, "CaptureOwnership".
[[nodiscard]] Logic::Expected<std::shared_ptr<CaptureWorkerClient>> StartCaptureWorker(
    Platform::Runtime::Runtime& runtime, std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery> delivery,
    SessionEndCallback on_end, const CaptureWorkerLaunch& launch = {});

// One request and its answer. A Failure outcome is a result; only transport
// problems and the session's end are errors: "CaptureStopped" / "Capture
// worker has stopped.", "CaptureBusy" / "Too many pending capture
// requests." or "Capture request queue is unavailable.", and the session's
// own errors. Never waits for queue room.
Task<CaptureAnswer> SubmitCaptureRequest(std::shared_ptr<CaptureWorkerClient> client, CaptureCommand command);

// Marks the client stopped, wakes its session and waits for it at most 3 s;
// then cancels it (the worker process is killed) and waits for that.
// Concurrent stops wait for each other. Reports nothing.
Task<void> StopCaptureWorkerClient(std::shared_ptr<CaptureWorkerClient> client);

// The state the capture network owner keeps for its one client: the slot,
// its lock (serialising every start) and the closing flag.
struct CaptureClientSlot {
  Platform::Channels::Semaphore Lock{1};
  std::atomic<bool> Closing{false};
  std::shared_ptr<CaptureWorkerClient> Client;  // Guarded by Lock.
};

// The live client of the slot, or a newly started one replacing a stopped
// client. "CaptureStopped" / "Application is closing." while closing.
Task<Logic::Expected<std::shared_ptr<CaptureWorkerClient>>> EnsureCaptureWorkerClient(
    Platform::Runtime::Runtime& runtime, CaptureClientSlot& slot,
    std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery> delivery, SessionEndCallback on_end,
    const CaptureWorkerLaunch& launch = {});

}  // namespace Desktop::CaptureWorkerClient
