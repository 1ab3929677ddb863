// CaptureWorkerSession: the session loop, reply matching, event forwarding,
// the fixed end sequence, and the two pipe readers.

#include "Desktop/Source/Capture/CaptureWorkerSession.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Tracking/Source/Capture/CaptureChecks.hpp"
#include "Tracking/Source/Capture/CaptureMessageReader.hpp"

#include <limits>
#include <map>
#include <random>

namespace Desktop::CaptureWorkerSession {
namespace {

using namespace Tracking::CaptureProtocol;
using CaptureWorkerClient::CaptureClientRequest;
using Logic::CommandError;
using Logic::NewCommandError;
using Platform::ChildProcess::WriteOutcome;
using Platform::Runtime::Task;

// When the session falls this many items behind, the reader task waits in Send and stops reading
// the pipe, so a slow session holds back the worker instead of piling up memory.
constexpr size_t kOutputQueueCapacity = 64;
constexpr size_t kMaxPending = 8;
constexpr size_t kLineCapacity = 128;
constexpr size_t kOutputChunk = 8192;
constexpr size_t kErrorChunk = 4096;

// Command stays here after it is written because MatchReply needs it to check the kind of answer
// and to follow Start and Stop. Deadline is taken before the write, so time spent writing counts
// against it.
struct PendingCaptureRequest {
  CaptureCommand Command;
  Platform::Channels::OneShotSender<CaptureWorkerClient::CaptureAnswer> ReplyTo;
  Platform::Runtime::SteadyTime Deadline;
};

// The last line catches whatever the earlier tests did not. A new command with its own result type
// needs its own test above it, or its valid replies end the session as mismatches.
bool Accepts(const CaptureCommand& command, const CaptureResult& result) {
  if (std::holds_alternative<FailureResult>(result)) return true;
  if (std::holds_alternative<ListAdaptersCommand>(command)) return std::holds_alternative<AdaptersResult>(result);
  if (std::holds_alternative<ProbeAdapterCommand>(command)) return std::holds_alternative<ProbeResult>(result);
  if (std::holds_alternative<ReadSignatureCommand>(command)) return std::holds_alternative<SignatureResult>(result);
  return std::holds_alternative<AcknowledgedResult>(result);  // Start, Stop, Shutdown
}

// Protocol faults of the worker itself: a revoked run stays revoked.
bool IsPermanent(std::string_view code) {
  // The result goes to RevokeCaptureRun in End. A mismatched reply gives true; a timeout, a pipe
  // failure or a worker that exited between messages gives false.
  return code == ErrorCodes::kCaptureReply || code == ErrorCodes::kCaptureBuffer ||
         code == ErrorCodes::kCaptureMessage || code == ErrorCodes::kCaptureVersion ||
         code == ErrorCodes::kCaptureTruncated;
}

std::string RequestLine(const CaptureWorkerRequest& request) {
  std::string line;
  line.reserve(kLineCapacity);
  WriteCaptureWorkerRequest(request, line);
  line.push_back('\n');
  return line;
}

// Holds a reference to the arguments, which must outlive it. Its other state is touched by the
// session's own coroutine alone and so needs no lock; the reader tasks reach it through the output
// queue.
class Session {
 public:
  explicit Session(SessionArguments& arguments) : a_(arguments) {}

  Task<void> Run() {
    auto input = a_.Child.TakeStdin();
    auto output = a_.Child.TakeStdout();
    auto errors = a_.Child.TakeStderr();
    if (!input || !output || !errors) {
      a_.Signals->IsStopped = true;
      co_return;
    }
    input_ = std::move(*input);
    auto [sink, items] = Platform::Channels::MakeBounded<OutputItem>(kOutputQueueCapacity);
    auto reader = a_.Runtime->Spawn(ReadCaptureOutput(std::move(*output), std::move(sink)));
    auto drain = a_.Runtime->Spawn(DrainCaptureErrorOutput(std::move(*errors)));
    {
      // The handles are published before the first wait, because a session cancelled from outside
      // does not reach its own Cancel calls below. The block releases the mutex before anything is
      // awaited.
      std::lock_guard hold(a_.Signals->Mutex);
      a_.Signals->PipeReaders = {reader, drain};
    }
    // Stop notice, requests and output all signal the same wake_, so the single wait in Serve
    // covers them. A source left out would be noticed no sooner than the next tick or another
    // source's wake.
    items.AttachWake(wake_);
    a_.Requests.AttachWake(wake_);
    a_.Signals->StopNotice.ForwardTo(wake_);

    const CommandError error = co_await Serve(items);
    co_await End(error);
    // The readers are cancelled after End, so the worker's error pipe is still drained while it
    // shuts down.
    reader.Cancel();
    drain.Cancel();
    co_await reader.Join();
    co_await drain.Join();
  }

 private:
  // The loop: one input per turn, chosen from a random start among the
  // ready ones, so none of them has priority. Returns the session's error.
  Task<CommandError> Serve(Platform::Channels::BoundedReceiver<OutputItem>& items) {
    const Platform::Runtime::Clock& clock = *a_.DeadlineClock;
    auto next_tick = clock.Now() + a_.Timings.Tick;
    std::minstd_rand random(std::random_device{}());
    for (;;) {
      // Read at the start of each turn, so a stop takes effect even while the other inputs are
      // constantly ready.
      if (a_.Signals->IsStopped) co_return NewCommandError(ErrorCodes::kCaptureStopped, "Capture worker stopped.");
      bool served = false;
      const unsigned start = random() % 4;
      for (unsigned i = 0; i < 4 && !served; ++i) {
        // With start 2 the order is requests, output, stop notice, tick. The first ready one is
        // served and ends the pass, then a new start is drawn.
        switch ((start + i) % 4) {
          case 0:
            if (a_.Signals->StopNotice.TryConsume())
              co_return NewCommandError(ErrorCodes::kCaptureStopped, "Capture worker stopped.");
            break;
          case 1:
            if (clock.Now() >= next_tick) {
              next_tick = clock.Now() + a_.Timings.Tick;  // Missed ticks are not made up.
              if (auto error = CheckDeadlines()) co_return *error;
              served = true;
            }
            break;
          case 2:
            if (auto request = a_.Requests.TryReceive()) {
              if (auto error = co_await HandleRequest(std::move(*request))) co_return *error;
              // Tested after TryReceive came back empty, so requests queued before the close are
              // still served. The stopped code makes End treat this as a stop: no run is revoked
              // and OnEnd is not called.
              served = true;
            } else if (a_.Requests.IsClosed()) {
              co_return NewCommandError(ErrorCodes::kCaptureStopped, "Capture client disconnected.");
            }
            break;
          case 3:
            if (auto item = items.TryReceive()) {
              if (auto error = co_await HandleOutput(std::move(*item))) co_return *error;
              served = true;
            } else if (items.IsClosed()) {
              co_return NewCommandError(ErrorCodes::kCapturePipe, "Capture reader stopped.");
            }
            break;
        }
      }
      // The wait is measured on the session's clock, which need not be the system's.
      if (!served) co_await wake_.WaitFor(next_tick - clock.Now());
    }
  }

  // One overdue request ends the whole session, and End gives the other pending callers the same
  // error. With the default timings an unanswered request is found at the first tick at or after 8
  // s, later if a handler is being awaited then.
  std::optional<CommandError> CheckDeadlines() {
    const auto now = a_.DeadlineClock->Now();
    for (const auto& [id, entry] : pending_)
      if (entry.Deadline <= now) return NewCommandError(ErrorCodes::kCaptureTimeout, "Capture command timed out. Restart capture.");
    return std::nullopt;
  }

  // An error returned here ends the session. A request that is merely refused gets its answer on
  // the spot and yields nullopt, so the loop goes on.
  Task<std::optional<CommandError>> HandleRequest(CaptureClientRequest request) {
    if (pending_.size() >= kMaxPending) {
      request.ReplyTo.Send(Logic::Fail(ErrorCodes::kCaptureBusy, "Too many pending capture requests."));
      co_return std::nullopt;
    }
    // Ids run from "1" upwards and are never reused, so a late reply cannot match a newer request.
    // The session ends here rather than let the counter wrap to 0.
    if (next_request_id_ == std::numeric_limits<uint64_t>::max()) {
      const CommandError exhausted = NewCommandError(ErrorCodes::kCaptureRequest, "Capture request identity exhausted.");
      request.ReplyTo.Send(Logic::Unexpected(exhausted));
      co_return exhausted;
    }
    const std::string id = std::to_string(++next_request_id_);
    const CaptureWorkerRequest message{kProtocolVersion, id, request.Command};
    // A rejected command has already used up its id, so the ids the worker sees may have gaps.
    if (auto checked = Tracking::CaptureChecks::ValidateCaptureWorkerRequest(message); !checked) {
      request.ReplyTo.Send(Logic::Unexpected(std::move(checked).error()));
      co_return std::nullopt;
    }
    const std::string line = RequestLine(message);
    // Recorded before the write, so a session that fails before the Start is answered still
    // revokes this run. It must also come before the next statement, which moves the command away.
    if (const auto* start = std::get_if<StartCommand>(&request.Command)) current_run_ = start->RunId;
    // Registered before the write: if that fails, the caller is answered from pending_ in End, so
    // the error path below sends nothing itself.
    pending_.emplace(id, PendingCaptureRequest{std::move(request.Command), std::move(request.ReplyTo),
                                               a_.DeadlineClock->Now() + a_.Timings.RequestLimit});
    // Points at the flag but shares ownership of the whole ClientSignals, so the flag stays valid
    // for as long as the write holds this pointer.
    const std::shared_ptr<const std::atomic<bool>> stop(a_.Signals, &a_.Signals->IsStopped);
    if (co_await input_->WriteAllFor(line, a_.Timings.RequestLimit, stop, a_.RequestLineWaiting) !=
        WriteOutcome::Written)
      co_return NewCommandError(ErrorCodes::kCapturePipe, "Capture command pipe failed or timed out.");
    co_return std::nullopt;
  }

  Task<std::optional<CommandError>> HandleOutput(OutputItem item) {
    if (auto* error = std::get_if<CommandError>(&item)) co_return std::move(*error);
    auto& message = std::get<CaptureWorkerMessage>(item);
    if (auto* reply = std::get_if<CaptureReply>(&message)) co_return MatchReply(std::move(*reply));
    co_return co_await Forward(std::move(std::get<CaptureEnvelope>(message)));
  }

  // The entry leaves pending_ before its caller is answered, so End cannot answer it a second
  // time. On a mismatch this caller is told here and the returned error reaches the rest through
  // End.
  std::optional<CommandError> MatchReply(CaptureReply reply) {
    auto found = pending_.find(reply.RequestId);
    if (found == pending_.end()) return std::nullopt;  // Not pending: ignored.
    PendingCaptureRequest entry = std::move(found->second);
    pending_.erase(found);
    if (!Accepts(entry.Command, reply.Result)) {
      const CommandError mismatch = NewCommandError(ErrorCodes::kCaptureReply, "Capture reply does not match its request.");
      entry.ReplyTo.Send(Logic::Unexpected(mismatch));
      return mismatch;
    }
    const bool failed = std::holds_alternative<FailureResult>(reply.Result);
    if (std::holds_alternative<StartCommand>(entry.Command) && failed) current_run_.reset();
    // A Stop for a different run leaves current_run_ alone, and an empty current_run_ equals no
    // RunId.
    if (const auto* stop = std::get_if<StopCommand>(&entry.Command); stop && stop->RunId == current_run_)
      current_run_.reset();
    entry.ReplyTo.Send(std::move(reply.Result));
    return std::nullopt;
  }

  // Hands one event to the tracking worker and waits for its answer, serving
  // nothing else meanwhile (back-pressure on the worker's output).
  Task<std::optional<CommandError>> Forward(CaptureEnvelope envelope) {
    auto acknowledgement = a_.Delivery->ForwardCaptureEvent(std::move(envelope));
    if (!acknowledgement) {
      if (acknowledgement.error().Code == ErrorCodes::kCaptureRun) co_return std::nullopt;  // No longer admitted: dropped.
      co_return std::move(acknowledgement).error();
    }
    // There are two layers of failure: no answer at all means the receiving side went away, while
    // an answer holding an error is its own verdict. Either one ends the session.
    auto answer = co_await acknowledgement->Receive();
    if (!answer) co_return NewCommandError(ErrorCodes::kWorkerStopped, "Session owner stopped.");
    if (!*answer) co_return std::move(*answer).error();
    co_return std::nullopt;
  }

  // The end, always in this order.
  Task<void> End(const CommandError& error) {
    const bool stopped = error.Code == ErrorCodes::kCaptureStopped;
    // Set before any caller is answered, so one that resumes with the error already finds the
    // client stopped.
    a_.Signals->IsStopped = true;
    a_.Signals->StopNotice.StopForwarding();
    for (auto& [id, entry] : pending_) entry.ReplyTo.Send(Logic::Unexpected(error));
    pending_.clear();
    // Closed before it is emptied; otherwise a request could slip in after the last TryReceive and
    // its caller would get no answer.
    a_.Requests.Close();
    while (auto request = a_.Requests.TryReceive()) request->ReplyTo.Send(Logic::Unexpected(error));
    // The run is revoked before OnEnd is called, so the callback runs with the revocation already
    // requested.
    if (current_run_ && !stopped) a_.Delivery->RevokeCaptureRun(*current_run_, error, IsPermanent(error.Code));
    current_run_.reset();
    if (!stopped && a_.OnEnd) a_.OnEnd(error);

    // The id is not a decimal number, so it cannot equal one given by HandleRequest.
    const std::string shutdown = RequestLine({kProtocolVersion, "shutdown", ShutdownCommand{}});
    co_await input_->WriteAllFor(shutdown, a_.Timings.ShutdownLineLimit);  // Failure ignored.
    // Closing the input gives the worker an end of file even if the shutdown line did not get
    // through. With the default timings the kill comes about 750 ms after the shutdown write
    // begins: 250 for the line, 500 for the exit.
    input_->Close();
    if (!co_await a_.Child.WaitForExit(a_.Timings.ExitWait)) {
      a_.Child.Kill();  // A failed kill is ignored; the wait below still ends with the child.
      co_await a_.Child.WaitForExit();
    }
  }

  SessionArguments& a_;
  std::optional<Platform::ChildProcess::PipeWriter> input_;
  Platform::Runtime::Notification wake_;
  // Text order puts "10" before "2". That affects just the order in which End answers callers, as
  // replies are looked up by exact id.
  std::map<std::string, PendingCaptureRequest> pending_;  // Ordered by RequestId text.
  uint64_t next_request_id_ = 0;
  // The run of the latest Start written or being written, until a reply clears it; End revokes it
  // if the session fails.
  std::optional<std::string> current_run_;
};

}  // namespace

// Taken by value so that the arguments live in this coroutine's frame, where Session's reference
// stays valid across every wait.
Task<void> RunCaptureWorkerSession(SessionArguments arguments) {
  Session session(arguments);
  co_await session.Run();
}

// g++ 12 may destroy a temporary argument of a coroutine twice, so every
// value handed to Send() below is a named local first.
Task<void> ReadCaptureOutput(Platform::ChildProcess::PipeReader output,
                             Platform::Channels::BoundedSender<OutputItem> sink) {
  // Lives across reads because a message may be split between two chunks; EndedCleanly then tells
  // whether the stream stopped inside one.
  Tracking::CaptureMessageReader::CaptureMessageReader reader;
  std::vector<char> buffer(kOutputChunk);
  for (;;) {
    auto count = co_await output.ReadSome(buffer);
    // A count of zero is the end of the stream, not a failure. The session receives the resulting
    // error after the messages already queued.
    if (!count || *count == 0) {
      OutputItem last = !count ? NewCommandError(ErrorCodes::kCapturePipe, "Capture output pipe failed.")
                        : reader.EndedCleanly()
                            ? NewCommandError(ErrorCodes::kCaptureExited,
                                              "Capture worker exited. Check the Npcap runtime and worker installation.")
                            : NewCommandError(ErrorCodes::kCaptureTruncated,
                                              "Capture output ended with an incomplete or invalid message.");
      co_await sink.Send(std::move(last));
      co_return;
    }
    auto messages = reader.Feed(std::string_view(buffer.data(), *count));
    if (!messages) {
      OutputItem last = std::move(messages).error();
      co_await sink.Send(std::move(last));
      co_return;
    }
    for (auto& message : *messages) {
      OutputItem item = std::move(message);
      if (!co_await sink.Send(std::move(item))) co_return;  // The session has gone.
    }
  }
}

// The text is discarded, but it has to be read: a worker writing to a full error pipe would block.
Task<void> DrainCaptureErrorOutput(Platform::ChildProcess::PipeReader errors) {
  std::vector<char> buffer(kErrorChunk);
  for (;;) {
    auto count = co_await errors.ReadSome(buffer);
    if (!count || *count == 0) co_return;
  }
}

}  // namespace Desktop::CaptureWorkerSession
