#pragma once
// CaptureWorkerSession: the one task per "Capture.exe" process. It alone
// writes the worker's standard input and consumes its parsed output: it
// numbers and writes requests, matches replies to callers within their
// deadlines, hands each event of the admitted run to the tracking worker and
// waits for its acknowledgement, and finally shuts the worker down in a fixed
// order. Thread: its own task (strand); nothing in it is shared but the
// client's signals and the request queue.

#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Platform/Source/ChildProcess.hpp"

namespace Desktop::CaptureWorkerSession {

struct SessionArguments {
  Platform::Runtime::Runtime* Runtime = nullptr;  // to spawn the two pipe readers
  Platform::ChildProcess::Child Child;
  std::shared_ptr<Tracking::CaptureDelivery::CaptureDelivery> Delivery;
  CaptureWorkerClient::SessionEndCallback OnEnd;
  CaptureWorkerClient::CaptureTimings Timings;
  std::shared_ptr<const Platform::Runtime::Clock> DeadlineClock;
  Platform::Channels::BoundedReceiver<CaptureWorkerClient::CaptureClientRequest> Requests;
  std::shared_ptr<CaptureWorkerClient::ClientSignals> Signals;
  std::function<void()> RequestLineWaiting;  // see CaptureWorkerLaunch
};

Platform::Runtime::Task<void> RunCaptureWorkerSession(SessionArguments arguments);

// The two pipe-reader task bodies the session spawns. The output item is a
// message or the reader's final error, after which nothing more comes.
using OutputItem = std::variant<Tracking::CaptureProtocol::CaptureWorkerMessage, Logic::CommandError>;
Platform::Runtime::Task<void> ReadCaptureOutput(Platform::ChildProcess::PipeReader output,
                                                Platform::Channels::BoundedSender<OutputItem> sink);
Platform::Runtime::Task<void> DrainCaptureErrorOutput(Platform::ChildProcess::PipeReader errors);

}  // namespace Desktop::CaptureWorkerSession
