#pragma once
// WorkerStop: ends a real tracking worker for a test: the Close the
// program's close ends with (its final save), then the owner's stop, which
// joins the thread, so nothing of it outlives the test. Test code only.

#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Tracking::WorkerStop {

// Sends the worker its Close; a worker that already ended loses the reply,
// which is fine here.
inline void CloseTrackingWorker(Platform::Runtime::Runtime& runtime, Worker::TrackingWorker& worker) {
  Requests::CommandRequest close = Requests::Close{};
  Logic::IgnoreError(runtime.BlockOn(worker.SendTrackingCommand(std::move(close))),
                     "the close ends the loop; a worker that already ended has nothing to save");
}

// The Close, then the end of the thread.
inline void StopTrackingWorker(Platform::Runtime::Runtime& runtime, Worker::TrackingWorkerOwner& owner) {
  CloseTrackingWorker(runtime, owner.Worker());
  owner.Stop();
}

}  // namespace Tracking::WorkerStop
