#pragma once
// WindowServicesHarness: the shared services of the window code over a fake
// shell, fake global shortcuts and a real tracking worker on a temporary data
// folder, for the tests of the window preferences, the start-up tasks and the
// close. The test thread stands for the main thread: it runs the closures
// posted to the fake shell. Test code only.

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Run/CloseSequence.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Run/StartupTasks.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Platform/Source/FakeShell.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/ThreadNames.hpp"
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

// A 1920 x 1080 monitor at scale 1 with a 40-pixel task bar.
inline Platform::Shell::Monitor FullHdMonitor() {
  return Platform::Shell::Monitor{.Name = "DP-1",
                                  .FullSize = {1920, 1080},
                                  .Origin = {0, 0},
                                  .WorkOrigin = {0, 0},
                                  .WorkSize = {1920, 1040},
                                  .ScaleFactor = 1.0};
}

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

class WindowServices {
 public:
  // `prepare` may change the data folder before the worker reads it.
  explicit WindowServices(const std::function<void(const std::filesystem::path&)>& prepare = nullptr)
      : placements_(WindowPlacement::EmptyPlacementSet(folder_.Path())) {
    if (prepare) prepare(folder_.Path());
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = folder_.Path();
    setup.CacheFolder = folder_ / "Cache";
    setup.Publisher = publisher_;
    auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
    if (!worker) std::abort();
    worker_.emplace(std::move(*worker));
    capture_ = CaptureNetwork::CreateCaptureNetworkOwner(
        runtime_, std::make_shared<TrackerLink::TrackerLink>(*worker_), nullptr);
    Shell.Monitors = {FullHdMonitor()};
  }
  // The worker thread must have ended before the process exits under it: once
  // every sender of its queue is gone its loop ends, and the thread with it.
  // The thread names itself only once it runs, so it is first asked for a
  // reply: a test that never reached it would otherwise find no such thread
  // to wait for while it is still loading its state.
  ~WindowServices() {
    Logic::IgnoreError(Send(Tracking::Requests::Read{}), "any reply means the thread runs under its name");
    worker_.reset();
    capture_.reset();
    EXPECT_TRUE(Platform::Testing::WaitForThreadsNamed(Tracking::Worker::kWorkerThreadName, std::chrono::seconds(10)));
  }

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  Platform::Runtime::Runtime& Runtime() { return runtime_; }
  Tracking::Worker::TrackingWorker& Worker() { return *worker_; }
  const CaptureNetwork::OwnerHandle& Capture() const { return capture_; }
  Tracking::Publisher::RecordingPublishTarget& Published() { return *publisher_; }

  WindowEffects::EffectServices Effects() {
    return {Shell, Shortcuts, EffectOwner, placements_, Readiness, Report, Companion};
  }
  CloseSequence::CloseServices Close() {
    return {Shell, runtime_, *worker_, capture_, placements_, Readiness, Log, Companion, Music, Latch};
  }
  StartupTasks::KeeperServices Keeper() { return {Shell, *worker_, Latch, Log, Effects()}; }
  const WindowPlacement::PlacementSet& Placements() const { return placements_; }

  // A page window as the handshake leaves it: created, placed and revealed.
  void OpenPageWindow(const std::string& label) {
    Platform::Shell::WindowSettings settings;
    settings.Label = label;
    settings.Url = "dravel://localhost/index.html?role=" + label;
    settings.Visible = false;
    ASSERT_TRUE(Shell.CreateWindow(settings));
    if (placements_.Find(label)) {
      const auto layout = WindowFitting::PageLayout(label, 0.0);
      ASSERT_TRUE(WindowPlacement::PlaceWindow(Shell, placements_, label, 100, layout->Width, layout->Height));
    }
    ASSERT_TRUE(WindowReadiness::RecordPrepared(Readiness, label, settings.Url));
    auto locked = Readiness.Entries.Lock();
    ASSERT_TRUE(locked);
    ASSERT_TRUE(WindowReadiness::MarkWindowRevealed(locked->Value(), label, settings.Url));
  }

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
    return runtime_.BlockOn(worker_->SendTrackingCommand(std::move(request)));
  }

  Platform::FakeShell::FakeShell Shell;
  Platform::GlobalShortcuts::FakeGlobalShortcuts Shortcuts;
  WindowEffects::EffectOwner EffectOwner;
  WindowReadiness::ReadinessOwner Readiness;
  WindowCommands::ReportPlacement Report;
  CompanionWindow::CompanionOwner Companion;
  MusicCapture::MusicOwner Music;
  CloseLatch::CloseLatch Latch;
  ActivityLog::ActivityLog Log{nullptr};

 private:
  Platform::TestFolder::TestFolder folder_;
  WindowPlacement::PlacementSet placements_;
  std::shared_ptr<Tracking::Publisher::RecordingPublishTarget> publisher_ =
      std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
  std::optional<Tracking::Worker::TrackingWorker> worker_;
  // Declared late, so destroyed early: its pools drain while everything the
  // tasks use is still there.
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  CaptureNetwork::OwnerHandle capture_;
};

}  // namespace Desktop::WindowServicesHarness
