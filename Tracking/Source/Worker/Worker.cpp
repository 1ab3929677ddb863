// Worker: the handle's gate operations, request helpers and the spawn.

#include "Tracking/Source/Worker/Worker.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"

#include <limits>
#include <utility>

namespace Tracking::Worker {

using Logic::CommandError;
using Logic::NewCommandError;
using Platform::Channels::OneShotSender;
using Platform::Channels::SendStatus;

// The two answers of a request helper that are not the worker's: the queue
// refused the message, or its reply never came.
struct RequestErrors {
  // Covers a full queue and a closed one alike: Enqueue only asks whether the send came back as
  // Sent, so the caller cannot tell the two apart by this error.
  CommandError Busy;
  // The message did enter the queue, but its reply sender went without a value, for example
  // because the loop ended while the message was still queued.
  CommandError Lost;
};

// The underlying type must stay equal to the one in the header's opaque declaration, which lets
// Ask be declared there without these values.
enum class Admission : uint8_t {
  Always,
  NotWhileClosing,  // Answered "ApplicationClosing" at once once the close has begun.
};

namespace {

// These errors are built at start-up in the order they are written here. kCaptureRequest further
// down copies two of them, so it has to stay below them.
const CommandError kCaptureBusy = NewCommandError(ErrorCodes::kCaptureBusy, "Capture owner is unavailable.");
const CommandError kCaptureStopped = NewCommandError(ErrorCodes::kWorkerStopped, "Capture owner has stopped.");
const CommandError kBackendStopped = NewCommandError(ErrorCodes::kWorkerStopped, "Backend stopped.");

// The reply type a message's one-shot sender carries.
template <class Sender>
struct SenderValue;
// The primary template has no definition, so a message whose Reply is not a OneShotSender fails to
// compile instead of picking a wrong reply type.
template <class T>
struct SenderValue<OneShotSender<T>> {
  using Type = T;
};
// Relies on the message naming its sender member Reply; that name is part of what Enqueue and Ask
// demand of a message type.
template <class Message>
using ReplyOf = typename SenderValue<decltype(Message::Reply)>::Type;

// What a reply gives the caller: the reply itself, or the value inside an
// Expected reply (whose error then passes through).
template <class Reply>
struct ReplyValue {
  using Type = Reply;
};
// Strips one layer: a sender carrying Expected<bool> gives bool, so the helper returns
// Task<Expected<bool>> and not an Expected inside an Expected. A sender carrying a plain bool ends
// at the same task type.
template <class T>
struct ReplyValue<Logic::Expected<T>> {
  using Type = T;
};
template <class Message>
using AnswerOf = typename ReplyValue<ReplyOf<Message>>::Type;

// Awaits a reply; a lost one is `lost`.
template <class Reply>
Task<Logic::Expected<typename ReplyValue<Reply>::Type>> Await(OneShotReceiver<Reply> reply, CommandError lost) {
  // Both parameters are taken by value and so live in the coroutine frame; a reference to the
  // caller's error could dangle by the time the reply arrives.
  std::optional<Reply> value = co_await reply.Receive();
  if (!value) co_return Logic::Unexpected(std::move(lost));
  co_return std::move(*value);
}

// Wraps an error known at once into a task, so that Ask can return the same type on its refused
// and its queued path. T cannot be deduced and is named by the caller; the error is copied into
// the frame.
template <class T, class E>
Task<Logic::Expected<T>> Failed(E error) {
  co_return Logic::Unexpected(std::move(error));
}

// The capture owner's adapter and exit-lag requests.
const RequestErrors kCaptureRequest{kCaptureBusy, kCaptureStopped};

// A catalogue or report request: "Busy" with its own sentence when refused.
RequestErrors BackendRequest(std::string_view busy_text) {
  return {NewCommandError(ErrorCodes::kBusy, busy_text), kBackendStopped};
}

}  // namespace

// The gate must be the same object the worker loop holds: runs are admitted on the loop's side and
// checked on this one.
TrackingWorker::TrackingWorker(Platform::Channels::BoundedSender<M::WorkerMessage> sender,
                               std::shared_ptr<WorkerGate::WorkerGate> gate)
    : sender_(std::move(sender)), gate_(std::move(gate)) {}

// The message is built from `fields` and its reply sender, last.
template <class Message, class... Fields>
auto TrackingWorker::Enqueue(const CommandError& refused, Fields&&... fields) {
  using Result = Logic::Expected<OneShotReceiver<ReplyOf<Message>>>;
  // The return type is deduced, so this definition has to stand above its uses, and it can only be
  // used within this source file.
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<ReplyOf<Message>>();
  // Aggregate initialisation in member order: the fields must come in the order the message
  // declares them, with Reply straight after the last one passed. A member declared after Reply
  // keeps its default.
  M::WorkerMessage message = Message{std::forward<Fields>(fields)..., std::move(reply_to)};
  if (sender_.TrySend(std::move(message)) != SendStatus::Sent) return Result(Logic::Unexpected(refused));
  return Result(std::move(reply));
}

// Queues at the call, not at the first await, so requests keep the order in
// which they were made.
template <class Message, class... Fields>
auto TrackingWorker::Ask(const RequestErrors& errors, Admission admission, Fields&&... fields) {
  using Answer = AnswerOf<Message>;
  // Only an early answer. The close can still begin between this look and the send, so the worker
  // checks again when it handles an adapter or exit-lag change.
  if (admission == Admission::NotWhileClosing && gate_->IsClosing())
    return Failed<Answer>(WorkerGate::MakeApplicationClosingError());
  auto reply = Enqueue<Message>(errors.Busy, std::forward<Fields>(fields)...);
  if (!reply) return Failed<Answer>(reply.error());
  // Ask is no coroutine itself; the message is already queued here and only the wait is left to
  // the task. The Lost error is copied, since `errors` may refer to a temporary of the caller.
  return Await(std::move(*reply), errors.Lost);
}

// The answer can be out of date as soon as the lock is released. Code that must act on it has to
// check and act under one hold, as ForwardCaptureEvent does.
bool TrackingWorker::IsCaptureRunAdmitted(std::string_view run_id) { return gate_->IsCaptureRunAdmitted(run_id); }

// Nothing is queued for this: the admission ends at once, while the worker applies the recorded
// revocation at the start of its next turn.
void TrackingWorker::RevokeCaptureRun(std::string_view run_id, CommandError reason, bool permanent) {
  gate_->RevokeCaptureRun(run_id, std::move(reason), permanent);
}

Logic::Expected<OneShotReceiver<M::CaptureAcknowledgement>> TrackingWorker::ForwardCaptureEvent(
    CaptureProtocol::CaptureEnvelope envelope) {
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<M::CaptureAcknowledgement>();
  // Checking the run and queueing its envelope share one hold of the lock, so a revocation or
  // retirement cannot fall between them, and no envelope enters the queue after its run lost
  // admission.
  return gate_->WithLock([&](WorkerGate::GateRecord& gate) -> Logic::Expected<OneShotReceiver<M::CaptureAcknowledgement>> {
    if (!gate.AdmittedRun || *gate.AdmittedRun != envelope.RunId)
      return Logic::Fail(ErrorCodes::kCaptureRun, "Capture source run is no longer admitted.");
    // Copied before the envelope is moved into the message, because the full-queue case still
    // needs the id.
    std::string run_id = envelope.RunId;
    M::WorkerMessage message = M::CaptureEventDelivery{std::move(envelope), std::move(reply_to)};
    switch (sender_.TrySend(std::move(message))) {
      case SendStatus::Sent: return std::move(reply);
      case SendStatus::Full:
        // The refused envelope is lost, so the run is ended rather than carried on with a gap in
        // its totals. The revocation is not permanent, which leaves recovery open to the worker.
        gate.Revocation = WorkerGate::CaptureRevocation{
            std::move(run_id),
            NewCommandError(ErrorCodes::kCaptureQueueFull, "Capture events exceeded queue capacity; totals may be incomplete."),
            false};
        gate.AdmittedRun.reset();
        return Logic::Fail(ErrorCodes::kCaptureQueueFull, "Capture queue is full; capture has been revoked.");
      case SendStatus::Closed: break;
    }
    // A closed queue has no worker behind it to take a revocation, so only the admission is
    // cleared.
    gate.AdmittedRun.reset();
    return Logic::Unexpected(kCaptureStopped);
  });
}

Logic::Expected<OneShotReceiver<Logic::Expected<CaptureRun::CaptureRunIdentity>>> TrackingWorker::RequestCaptureRun(
    bool live) {
  using Reply = Logic::Expected<CaptureRun::CaptureRunIdentity>;
  // The generation is read and queued under one hold. If it is 5 here and a retirement raises it
  // to 6 before the worker gets to the request, OpenRun sees 5 against 6 and cancels the startup.
  return gate_->WithLock([&](WorkerGate::GateRecord& gate) -> Logic::Expected<OneShotReceiver<Reply>> {
    if (gate.Closing) return Logic::Unexpected(WorkerGate::MakeApplicationClosingError());
    // At the maximum a retirement can no longer change the number, so a stale request would look
    // current; startups are refused from then on.
    if (gate.Generation == std::numeric_limits<uint64_t>::max())
      return Logic::Fail(ErrorCodes::kCaptureGeneration, "Capture operation generation exhausted.");
    return Enqueue<M::CaptureRunRequest>(kCaptureBusy, gate.Generation, live);
  });
}

Logic::Expected<OneShotReceiver<bool>> TrackingWorker::InvalidateCaptureStartup() {
  // Must come before the barrier. Startups queued earlier then carry an old generation and are
  // refused by the time the barrier is answered. The retirement stands even when the queue refuses
  // the barrier.
  gate_->Retire();
  return Enqueue<M::WorkerBarrier>(kCaptureBusy);
}

Task<Logic::Expected<std::optional<std::string>>> TrackingWorker::RequestSelectedAdapter() {
  return Ask<M::SelectedAdapterQuery>(kCaptureRequest, Admission::Always);
}

Task<Logic::Expected<std::optional<std::string>>> TrackingWorker::RequestAdapterChange(
    std::optional<std::string> adapter) {
  // On success the worker retires the admitted run before it replies, so a caller that hears of
  // success has to request a new run.
  return Ask<M::AdapterChange>(kCaptureRequest, Admission::NotWhileClosing, std::move(adapter));
}

Task<Logic::Expected<bool>> TrackingWorker::RequestExitLag() {
  return Ask<M::ExitLagQuery>(kCaptureRequest, Admission::Always);
}

Task<Logic::Expected<bool>> TrackingWorker::RequestExitLagChange(bool exit_lag) {
  return Ask<M::ExitLagChange>(kCaptureRequest, Admission::NotWhileClosing, exit_lag);
}

Logic::Expected<OneShotReceiver<CaptureRun::CaptureRunStatusRecord>> TrackingWorker::RequestCaptureStatus() {
  return Enqueue<M::CaptureStatusQuery>(kCaptureBusy);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyBuffPricesChanged(std::string region) {
  // The temporary errors live until this statement ends, which is enough because Ask copies the
  // one it needs into the task.
  return Ask<M::BuffPricesChanged>(BackendRequest("Buff catalogue unavailable."), Admission::Always, std::move(region));
}

Task<Logic::Expected<std::vector<std::string>>> TrackingWorker::RequestIconList() {
  return Ask<M::IconRequestQuery>(BackendRequest("Icon catalogue unavailable."), Admission::Always);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyItemNameLearned(uint32_t item_id, std::string name) {
  const RequestErrors errors{NewCommandError(ErrorCodes::kBusy, "Item name update unavailable."),
                             NewCommandError(ErrorCodes::kClosed, "Item name owner stopped.")};
  return Ask<M::ItemNamesChanged>(errors, Admission::Always, item_id, std::move(name));
}

Task<Logic::Expected<M::BuffCatalogueEntries>> TrackingWorker::RequestBuffCatalogue() {
  return Ask<M::BuffCatalogueQuery>(BackendRequest("Buff catalogue unavailable."), Admission::Always);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyMarketPricesChanged(
    std::string region, std::optional<MarketData::SavedRegionalCache> saved) {
  const RequestErrors errors = BackendRequest("Catalogue reload unavailable.");
  // Built here rather than by Enqueue: the saved file follows the reply, so
  // that a region and a reply alone still make the message.
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<Logic::Expected<bool>>();
  M::WorkerMessage message = M::MarketPricesChanged{std::move(region), std::move(reply_to), std::move(saved)};
  // As in Ask, the send happens during the call and only the wait for the reply is deferred.
  if (sender_.TrySend(std::move(message)) != SendStatus::Sent) return Failed<bool>(errors.Busy);
  return Await(std::move(reply), errors.Lost);
}

Logic::Expected<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> TrackingWorker::QueueTrackingCommand(
    Requests::CommandRequest request) {
  // Close has to pass although the flag may already be up, or a close that was announced could not
  // be carried out. Read changes nothing that the close must protect against.
  const bool exempt = std::holds_alternative<Requests::Read>(request) ||
                      std::holds_alternative<Requests::Close>(request);
  if (!exempt && gate_->IsClosing()) return Logic::Unexpected(WorkerGate::MakeApplicationClosingError());
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<Logic::Expected<M::TrackingSnapshot>>();
  M::WorkerMessage message = M::FrontEndCommand{std::move(request), std::move(reply_to)};
  // Unlike Enqueue, this tells a full queue, where trying again makes sense, from a stopped
  // worker.
  switch (sender_.TrySend(std::move(message))) {
    case SendStatus::Sent: return std::move(reply);
    case SendStatus::Full: return Logic::Fail(ErrorCodes::kBusy, "The backend is busy. Try again shortly.");
    case SendStatus::Closed: break;
  }
  return Logic::Fail(ErrorCodes::kWorkerStopped, "The backend has stopped.");
}

Task<Logic::Expected<M::TrackingSnapshot>> TrackingWorker::SendTrackingCommand(Requests::CommandRequest request) {
  // Runs inside the coroutine body, whereas Ask queues before it makes its task.
  // QueueTrackingCommand is the one to call where the order of queueing matters.
  auto reply = QueueTrackingCommand(std::move(request));
  if (!reply) co_return Logic::Unexpected(reply.error());
  co_return co_await Await(std::move(*reply), NewCommandError(ErrorCodes::kWorkerStopped, "The backend stopped before replying."));
}

Task<Logic::Expected<M::CatalogueReply>> TrackingWorker::RequestCatalogue() {
  return Ask<M::CatalogueQuery>(BackendRequest("Catalogue request unavailable."), Admission::Always);
}

Task<Logic::Expected<M::SavedSessionReport>> TrackingWorker::RequestSavedReport(std::string session_id) {
  return Ask<M::SavedReportQuery>(BackendRequest("Report request unavailable."), Admission::Always,
                                  std::move(session_id));
}

Logic::Expected<M::TrackingSnapshot> AwaitTrackingReply(OneShotReceiver<Logic::Expected<M::TrackingSnapshot>> reply) {
  // Blocks the calling thread, so it must not run on the worker thread, which would then wait for
  // a reply only it can send.
  std::optional<Logic::Expected<M::TrackingSnapshot>> value = reply.BlockingReceive();
  if (!value) return Logic::Fail(ErrorCodes::kWorkerStopped, "The backend stopped before replying.");
  return std::move(*value);
}

Logic::Expected<TrackingWorkerOwner> SpawnTrackingWorker(WorkerLoop::WorkerSetup setup) {
  auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
  auto gate = std::make_shared<WorkerGate::WorkerGate>();
  // The gate is copied into the body because the handle below takes the other reference. The body
  // moves its captures out, so it can run only once.
  auto body = [receiver = std::make_shared<decltype(receiver)>(std::move(receiver)), setup = std::move(setup),
               gate](std::stop_token stop) mutable {
    // Built inside the thread body, so loading the state and every later use of it happen on the
    // worker thread, and the loop is destroyed there too.
    WorkerLoop::TrackingWorkerLoop loop(std::move(setup), gate);
    WorkerLoop::RunTrackingWorker(std::move(*receiver), loop, std::move(stop));
  };
  auto thread = TRY(Platform::Threads::OwnedThread::Start(kWorkerThreadName, kWorkerStackBytes, std::move(body),
                                                           ErrorCodes::kWorkerUnavailable));
  return TrackingWorkerOwner(TrackingWorker(std::move(sender), std::move(gate)), std::move(thread));
}

}  // namespace Tracking::Worker
