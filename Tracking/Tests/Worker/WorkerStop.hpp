#pragma once
// WorkerStop: ends a real tracking worker for a test and waits until its
// thread has ended, so nothing of it outlives the test. Test code only.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/ThreadNames.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Tracking::WorkerStop {

// Closes the tracking worker and waits until its thread has ended (the queue
// reports the worker gone only once the loop and its publisher are released).
inline void StopTrackingWorker(Platform::Runtime::Runtime& runtime, Worker::TrackingWorker& worker) {
  Requests::CommandRequest close = Requests::Close{};
  Logic::IgnoreError(runtime.BlockOn(worker.SendTrackingCommand(std::move(close))),
                     "whether the worker stopped is what is checked below");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    auto queued = worker.QueueTrackingCommand(Requests::Read{});
    if (!queued && queued.error().Code == "WorkerStopped") {
      // The queue is gone a moment before the thread itself.
      EXPECT_TRUE(Platform::Testing::WaitForThreadsNamed(Worker::kWorkerThreadName, std::chrono::seconds(10)));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the tracking worker did not stop";
}

}  // namespace Tracking::WorkerStop
