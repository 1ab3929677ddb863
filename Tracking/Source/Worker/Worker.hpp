#pragma once
// Worker: `TrackingWorker`, the cloneable handle of the tracking worker
// thread "VenkTracker": the sending end of its queue of 64 messages and the
// shared gate. Every request helper puts one message into the queue without
// ever waiting for room (a full queue is answered at once with the helper's
// busy error) and awaits its one-shot reply; a stopped worker and a lost
// reply give fixed codes and sentences. `TrackingWorkerOwner` owns the
// thread itself and ends it. Thread: any.
//
//   auto owner = SpawnTrackingWorker(std::move(setup));       // WorkerUnavailable on failure
//   TrackingWorker worker = owner->Worker();                   // a clone for each user
//   Expected<TrackingSnapshot> snapshot = co_await worker.SendTrackingCommand(Requests::Read{});
//   owner->Stop();                                             // or let the owner go

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Threads.hpp"
#include "Tracking/Source/Capture/CaptureDelivery.hpp"
#include "Tracking/Source/Worker/WorkerGate.hpp"
#include "Tracking/Source/Worker/WorkerLoop.hpp"
#include "Tracking/Source/Worker/WorkerMessages.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::Worker {

namespace M = WorkerMessages;
using Platform::Channels::OneShotReceiver;
using Platform::Runtime::Task;

inline constexpr size_t kWorkerStackBytes = 2'097'152;
inline constexpr std::string_view kWorkerThreadName = "VenkTracker";

// How a request helper answers what the worker never saw, and whether it
// sends at all once the close has begun. Defined beside the helpers.
struct RequestErrors;
enum class Admission : uint8_t;

class TrackingWorker final : public CaptureDelivery::CaptureDelivery {
 public:
  TrackingWorker(Platform::Channels::BoundedSender<M::WorkerMessage> sender,
                 std::shared_ptr<WorkerGate::WorkerGate> gate);
  TrackingWorker(const TrackingWorker&) = default;
  TrackingWorker(TrackingWorker&&) = default;

  // ---- Gate operations ----
  bool IsCaptureRunAdmitted(std::string_view run_id);
  void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) override;
  // Offers one envelope of the admitted run, under the gate lock.
  Logic::Expected<OneShotReceiver<M::CaptureAcknowledgement>> ForwardCaptureEvent(
      CaptureProtocol::CaptureEnvelope envelope) override;
  Logic::Expected<OneShotReceiver<Logic::Expected<CaptureRun::CaptureRunIdentity>>> RequestCaptureRun(bool live);
  Logic::Expected<OneShotReceiver<Logic::Expected<CaptureRun::CaptureRunIdentity>>> RequestFlaggedCaptureRun() {
    return RequestCaptureRun(true);
  }
  // Retires the admitted run; the acknowledgement comes once the worker has
  // handled everything queued before it.
  Logic::Expected<OneShotReceiver<bool>> InvalidateCaptureStartup();
  void BeginApplicationClose() { gate_->BeginApplicationClose(); }
  void CancelApplicationClose() { gate_->CancelApplicationClose(); }

  // ---- Request helpers ----
  Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter();
  Task<Logic::Expected<std::optional<std::string>>> RequestAdapterChange(std::optional<std::string> adapter);
  Task<Logic::Expected<bool>> RequestExitLag();
  Task<Logic::Expected<bool>> RequestExitLagChange(bool exit_lag);
  Logic::Expected<OneShotReceiver<CaptureRun::CaptureRunStatusRecord>> RequestCaptureStatus();
  Task<Logic::Expected<bool>> NotifyBuffPricesChanged(std::string region);
  Task<Logic::Expected<std::vector<std::string>>> RequestIconList();
  Task<Logic::Expected<bool>> NotifyItemNameLearned(uint32_t item_id, std::string name);
  Task<Logic::Expected<M::BuffCatalogueEntries>> RequestBuffCatalogue();
  // `saved`: the cache file the caller has just written, taken in place of
  // reading it back when it is the file the worker reads.
  Task<Logic::Expected<bool>> NotifyMarketPricesChanged(
      std::string region, std::optional<MarketData::SavedRegionalCache> saved = std::nullopt);
  // Refused while closing unless Read or Close; full: "Busy", gone: "WorkerStopped".
  Logic::Expected<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> QueueTrackingCommand(
      Requests::CommandRequest request);
  Task<Logic::Expected<M::TrackingSnapshot>> SendTrackingCommand(Requests::CommandRequest request);
  Task<Logic::Expected<M::CatalogueReply>> RequestCatalogue();
  Task<Logic::Expected<M::SavedSessionReport>> RequestSavedReport(std::string session_id);

 private:
  // Puts one message in the queue without waiting for room; `refused` when
  // the queue is full or closed.
  template <class Message, class... Fields>
  auto Enqueue(const Logic::CommandError& refused, Fields&&... fields);
  // Enqueue, then the reply: every request helper is this one shape.
  template <class Message, class... Fields>
  auto Ask(const RequestErrors& errors, Admission admission, Fields&&... fields);

  Platform::Channels::BoundedSender<M::WorkerMessage> sender_;
  std::shared_ptr<WorkerGate::WorkerGate> gate_;
};

// The owner of the worker thread and of the first handle to it. The loop
// ends by itself when every sender is gone or a Close succeeded; Stop (and
// the owner's end) also asks it to stop before its next turn, which leaves
// what is still queued unanswered (its requesters get their reply-lost
// errors), and joins the thread: afterwards nothing of the worker runs, its
// publisher and hooks are released and every send is refused. Keep it where
// its end comes before what the publisher and hooks use goes.
// Thread: Stop and the end on the owner's thread; Worker() from any.
class TrackingWorkerOwner {
 public:
  TrackingWorkerOwner(TrackingWorker worker, Platform::Threads::OwnedThread thread)
      : worker_(std::move(worker)), thread_(std::move(thread)) {}
  TrackingWorkerOwner(TrackingWorkerOwner&&) noexcept = default;
  TrackingWorkerOwner& operator=(TrackingWorkerOwner&&) = delete;

  TrackingWorker& Worker() { return worker_; }
  // Ends the loop and joins the thread; safe to call twice.
  void Stop() {
    thread_.RequestStop();
    thread_.Join();
  }

 private:
  TrackingWorker worker_;
  Platform::Threads::OwnedThread thread_;  // Last: joins before the handle goes.
};

// Starts the worker thread (2 MiB stack, named "VenkTracker") with the loop
// over a state built, on that thread, from the setup's data folder. A thread
// that cannot be made is "WorkerUnavailable" with the system's text.
Logic::Expected<TrackingWorkerOwner> SpawnTrackingWorker(WorkerLoop::WorkerSetup setup);

// The reply of a page request, or "WorkerStopped" "The backend stopped
// before replying." when it was lost. For plain threads (tests, the harness).
Logic::Expected<M::TrackingSnapshot> AwaitTrackingReply(OneShotReceiver<Logic::Expected<M::TrackingSnapshot>> reply);

}  // namespace Tracking::Worker
