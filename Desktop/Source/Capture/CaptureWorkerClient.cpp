// CaptureWorkerClient: start, submit, stop, and the owner's slot.

#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Capture/CaptureWorkerSession.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

namespace Desktop::CaptureWorkerClient {

using Logic::Expected;
using Logic::Fail;
using Platform::Channels::SendStatus;

CaptureWorkerClient::CaptureWorkerClient(Platform::Channels::BoundedSender<CaptureClientRequest> requests,
                                         std::shared_ptr<ClientSignals> signals, CaptureTimings timings)
    : requests_(std::move(requests)), signals_(std::move(signals)), timings_(timings) {}

// Only builds the path. Whether the file exists shows when it is tested or launched.
Expected<std::filesystem::path> LocateCaptureExecutable() {
  auto folder = Platform::ExecutablePath::ExecutableDirectory();
  if (!folder) return Fail(ErrorCodes::kCapturePath, "Application directory unavailable.");
  return *folder / "Capture.exe";
}

Expected<std::shared_ptr<CaptureWorkerClient>> StartCaptureWorker(
    Platform::Runtime::Runtime& runtime, std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery> delivery,
    SessionEndCallback on_end, const CaptureWorkerLaunch& launch) {
  const std::filesystem::path program = TRY(LocateCaptureExecutable());
  Platform::ChildProcess::SpawnOptions options{program.string(), {}, launch.ExtraEnvironment};
  // Resolved before the launch, so a failed lookup leaves no child process behind.
  const std::filesystem::path resources = TRY(Tracking::RuntimeResources::ResolveRuntimeResourceDirectory());
  options.Environment.emplace_back(Tracking::RuntimeResources::kOverrideVariable, resources.string());

  auto child = Platform::ChildProcess::Child::Spawn(runtime.MakeStrand(), options);
  if (!child)
    return Logic::Unexpected(Logic::NewCommandErrorOwned(
        ErrorCodes::kCaptureUnavailable, "Couldn't start Capture.exe. " + child.error().message() + "."));

  // The client keeps the sending end and the session gets the receiving end. The fixed capacity
  // makes a submit fail when the queue is full instead of letting it grow.
  auto [requests, request_receiver] = Platform::Channels::MakeBounded<CaptureClientRequest>(kRequestQueueCapacity);
  auto signals = std::make_shared<ClientSignals>();
  // Takes a copy of `signals`, because the session arguments below move the original away. Both
  // sides then share one set of signals.
  auto client = std::make_shared<CaptureWorkerClient>(std::move(requests), signals, launch.Timings);
  std::shared_ptr<const Platform::Runtime::Clock> clock =
      launch.DeadlineClock ? launch.DeadlineClock : std::make_shared<Platform::Runtime::SystemClock>();

  CaptureWorkerSession::SessionArguments arguments{
      .Runtime = &runtime,
      .Child = std::move(*child),
      .Delivery = std::move(delivery),
      .OnEnd = std::move(on_end),
      .Timings = launch.Timings,
      .DeadlineClock = std::move(clock),
      .Requests = std::move(request_receiver),
      .Signals = std::move(signals),
      .RequestLineWaiting = launch.RequestLineWaiting,
  };
  Platform::Runtime::TaskHandle task =
      runtime.Spawn(CaptureWorkerSession::RunCaptureWorkerSession(std::move(arguments)));
  // session_task_ is accessed under this lock, here and in StopCaptureWorkerClient. No other task
  // has the client yet, so the lock should be free and there is no need to wait for it.
  auto lock = client->session_lock_.TryAcquire();
  if (!lock) return Fail(ErrorCodes::kCaptureOwnership, "Could not register capture worker ownership.");
  client->session_task_ = std::move(task);
  return client;
}

Task<CaptureAnswer> SubmitCaptureRequest(std::shared_ptr<CaptureWorkerClient> client, CaptureCommand command) {
  if (client->IsStopped()) co_return Fail(ErrorCodes::kCaptureStopped, "Capture worker has stopped.");
  // The permit stays in this coroutine's frame until the answer arrives, so it limits unanswered
  // requests and not just queued ones.
  auto permit = client->permits_.TryAcquire();
  if (!permit) co_return Fail(ErrorCodes::kCaptureBusy, "Too many pending capture requests.");
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<CaptureAnswer>();
  CaptureClientRequest request{std::move(command), std::move(reply_to)};
  // Any status but Sent is reported as busy, whether or not the receiver still exists.
  if (client->requests_.TrySend(std::move(request)) != SendStatus::Sent)
    co_return Fail(ErrorCodes::kCaptureBusy, "Capture request queue is unavailable.");
  auto answer = co_await reply.Receive();
  // An empty result means the reply end was dropped unused, as when the worker stops after the
  // check at the top. An answer that did arrive may still hold an error of its own.
  if (!answer) co_return Fail(ErrorCodes::kCaptureStopped, "Capture worker has stopped.");
  co_return std::move(*answer);
}

Task<void> StopCaptureWorkerClient(std::shared_ptr<CaptureWorkerClient> client) {
  // Set before the notice, so a session woken by it already sees the flag. New submits are refused
  // from here on, and EnsureCaptureWorkerClient no longer hands this client out.
  client->signals_->IsStopped.exchange(true);
  client->signals_->StopNotice.Notify();
  // Held to the end, so simultaneous stops run one after another. If the watcher and
  // StopOwnerClient stop the same client, the second waits, finds no task and returns with the
  // session already over.
  auto lock = co_await client->session_lock_.Acquire();
  auto task = std::exchange(client->session_task_, std::nullopt);
  if (!task) co_return;
  // True means the session ended by itself within StopWait, and nothing has to be cancelled.
  if (co_await task->JoinFor(client->timings_.StopWait)) co_return;
  task->Cancel();
  co_await task->Join();
  // The cancelled session left its pipe readers running until their pipes
  // close; end them now, so the stop returns with every pipe closed.
  std::vector<Platform::Runtime::TaskHandle> readers;
  {
    // The handles are swapped out so that the mutex is free before the waits below. A std::mutex
    // must not be held across co_await, as the coroutine may resume on another thread.
    std::lock_guard hold(client->signals_->Mutex);
    readers.swap(client->signals_->PipeReaders);
  }
  // All readers are cancelled before the first is joined, so they wind down together rather than
  // one by one.
  for (const Platform::Runtime::TaskHandle& reader : readers) reader.Cancel();
  for (size_t at = 0; at < readers.size(); ++at) co_await readers[at].Join();
}

Task<Expected<std::shared_ptr<CaptureWorkerClient>>> EnsureCaptureWorkerClient(
    Platform::Runtime::Runtime& runtime, CaptureClientSlot& slot,
    std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery> delivery, SessionEndCallback on_end,
    const CaptureWorkerLaunch& launch) {
  // Held until the return, which makes the check and the launch one step. Of two simultaneous
  // callers the first launches the worker and the second receives that same client.
  auto lock = co_await slot.Lock.Acquire();
  // Read only once the lock is held, so a caller that waited while the application began closing
  // does not launch a worker.
  if (slot.Closing) co_return Fail(ErrorCodes::kCaptureStopped, "Application is closing.");
  if (slot.Client && !slot.Client->IsStopped()) co_return slot.Client;
  auto started = StartCaptureWorker(runtime, std::move(delivery), std::move(on_end), launch);
  // A failed launch leaves the slot unchanged, so the next call tries again.
  if (!started) co_return Logic::Unexpected(std::move(started).error());
  slot.Client = *started;
  co_return std::move(*started);
}

}  // namespace Desktop::CaptureWorkerClient
