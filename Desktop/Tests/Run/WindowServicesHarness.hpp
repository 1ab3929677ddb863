#pragma once
// WindowServicesHarness: the window owners (WindowOwnersHarness) with a real
// tracking worker on their temporary folder, a run time and the capture
// network owner, for the tests of the window preferences, the start-up tasks
// and the close. The test thread stands for the main thread: it runs the
// closures posted to the fake shell. Test code only.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Desktop/Source/Run/CloseSequence.hpp"
#include "Desktop/Source/Run/StartupTasks.hpp"
#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace Desktop::WindowServicesHarness {

// Polls `condition` every few milliseconds until it holds or 20 s pass; for
// work the code under test leaves running in the background (a flush task).
inline bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class WindowServices : public WindowOwnersHarness::WindowOwners {
 public:
  // `prepare` may change the data folder before the worker reads it.
  explicit WindowServices(const std::function<void(const std::filesystem::path&)>& prepare = nullptr) {
    if (prepare) prepare(folder_.Path());
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = folder_.Path();
    setup.CacheFolder = folder_ / "Cache";
    setup.Publisher = publisher_;
    auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
    if (!worker) std::abort();
    worker_.emplace(std::move(*worker));
    capture_ = CaptureNetwork::CreateCaptureNetworkOwner(
        runtime_, std::make_shared<TrackerLink::TrackerLink>(Worker()), nullptr);
  }
  // Ends the threads in the program's order: the tracking worker's (nothing
  // of it reaches the run time afterwards), then the run time's pools, while
  // everything they use is still there.
  ~WindowServices() {
    worker_->Stop();
    runtime_.Join();
  }

  Platform::Runtime::Runtime& Runtime() { return runtime_; }
  Tracking::Worker::TrackingWorker& Worker() { return worker_->Worker(); }
  const CaptureNetwork::OwnerHandle& Capture() const { return capture_; }
  Tracking::Publisher::RecordingPublishTarget& Published() { return *publisher_; }

  CloseSequence::CloseServices Close() {
    return {Shell, runtime_, Worker(), capture_, placements_, Readiness, Log, Companion, Music, Latch};
  }
  StartupTasks::KeeperServices Keeper() { return {Shell, Worker(), Latch, Log, Effects()}; }

  // Runs `task` to its end on the run time while this thread serves the
  // closures it posts to the main thread; returns how many closures ran.
  size_t RunServingMain(Platform::Runtime::Task<void> task) {
    auto done = std::async(std::launch::async, [this, task = std::move(task)]() mutable {
      runtime_.BlockOn(std::move(task));
    });
    size_t served = 0;
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      served += Shell.RunPosted();
      std::this_thread::yield();
    }
    done.get();
    return served + Shell.RunPosted();
  }

  // Waits for a spawned task while serving the main thread.
  size_t JoinServingMain(const Platform::Runtime::TaskHandle& task) {
    size_t served = 0;
    while (!task.IsFinished()) {
      served += Shell.RunPosted();
      std::this_thread::yield();
    }
    return served + Shell.RunPosted();
  }

  Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> Send(Tracking::Requests::CommandRequest request) {
    return runtime_.BlockOn(Worker().SendTrackingCommand(std::move(request)));
  }

 private:
  std::shared_ptr<Tracking::Publisher::RecordingPublishTarget> publisher_ =
      std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
  std::optional<Tracking::Worker::TrackingWorkerOwner> worker_;
  // Declared late, so destroyed early: its pools drain while everything the
  // tasks use is still there.
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  CaptureNetwork::OwnerHandle capture_;
};

}  // namespace Desktop::WindowServicesHarness
