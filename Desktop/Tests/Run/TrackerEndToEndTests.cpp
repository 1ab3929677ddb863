// tracking_command end to end: the real tracking worker on a temporary data
// folder, the capture owner over it with the stand-in worker, and the
// recording window fake. Capture must start and stop in step with the phase.

#include "Desktop/Source/Commands/CoupledRequests.hpp"
#include "Desktop/Source/Commands/FakeTrackerWindowEffects.hpp"
#include "Desktop/Source/Commands/TrackerCommand.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Desktop::TrackerCommand {
namespace {

using Logic::Expected;
using Tracking::SnapshotRecords::TrackingPhase;
namespace R = Tracking::Requests;

class TrackerEndToEndTest : public ::testing::Test {
 protected:
  TrackerEndToEndTest() {
    Platform::ChildProcess::IgnoreBrokenPipeSignal();
    ::unsetenv("SystemRoot");
    Platform::TestFolder::TestFolder::WriteFile(folder_.Path() / "scenario.jsonl", "");
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = folder_.Path() / "data";
    setup.Publisher = std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
    auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
    EXPECT_TRUE(worker) << worker.error().Message;
    owner_thread_.emplace(std::move(*worker));
    worker_.emplace(owner_thread_->Worker());
    CaptureNetwork::CaptureNetworkOptions options;
    options.Launch.ExtraEnvironment.emplace_back("CAPTURE_REPLAY_SCENARIO", (folder_.Path() / "scenario.jsonl").string());
    owner_ = CaptureNetwork::CreateCaptureNetworkOwner(
        runtime_, std::make_shared<TrackerLink::TrackerLink>(*worker_),
        [](const CaptureNetwork::CaptureNetworkSnapshot&) {}, options);
    coordinator_.emplace(owner_);
  }
  ~TrackerEndToEndTest() override {
    runtime_.BlockOn(CaptureNetwork::CloseCaptureNetwork(owner_));
    R::CommandRequest close = R::Close{};
    Logic::IgnoreError(runtime_.BlockOn(worker_->SendTrackingCommand(std::move(close))),
                       "the test is over; only the worker's end matters");
    owner_thread_->Stop();
  }

  Expected<TrackingSnapshot> Send(R::CommandRequest request, std::string label = "main") {
    const TrackerCommandServices services{&*coordinator_, &effects_, &log_};
    return runtime_.BlockOn(RunTrackingCommand(services, std::move(label), std::move(request)));
  }
  bool CaptureClientRunning() {
    return runtime_.BlockOn([](CaptureNetwork::OwnerHandle owner) -> Task<bool> {
      auto lock = co_await owner->ClientSlot().Lock.Acquire();
      co_return owner->ClientSlot().Client != nullptr;
    }(owner_));
  }
  size_t ErrorLines() const {
    size_t count = 0;
    for (const auto& entry : log_.SnapshotActivityLog()) count += entry.Level == "Error";
    return count;
  }

  Platform::TestFolder::TestFolder folder_;
  std::optional<Tracking::Worker::TrackingWorkerOwner> owner_thread_;
  std::optional<Tracking::Worker::TrackingWorker> worker_;
  FakeTrackerWindowEffects::FakeTrackerWindowEffects effects_;
  ActivityLog::ActivityLog log_{[](const ActivityLog::ActivityEntry&) {}};
  CaptureNetwork::OwnerHandle owner_;
  std::optional<CoupledRequests::CoupledTrackerCoordinator> coordinator_;
  // Last: its pools run dry before the fields above go.
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
};

TEST_F(TrackerEndToEndTest, SessionControlKeepsCaptureInStep) {
  // Start without a selected adapter probes for one, starts the tracker and a capture run.
  const auto started = Send(R::Start{});
  ASSERT_TRUE(started) << started.error().Code << ": " << started.error().Message;
  EXPECT_EQ(started->Phase, TrackingPhase::Running);
  EXPECT_TRUE(CaptureClientRunning());
  const auto adapter = runtime_.BlockOn(worker_->RequestSelectedAdapter());
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->has_value());
  // Start while running sends nothing new and replies with the current state.
  const auto again = Send(R::Start{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Phase, TrackingPhase::Running);
  // Pause stops the capture worker first.
  const auto paused = Send(R::Pause{});
  ASSERT_TRUE(paused) << paused.error().Message;
  EXPECT_EQ(paused->Phase, TrackingPhase::Paused);
  EXPECT_FALSE(CaptureClientRunning());

  // Loot edits reach the engine: an item the session has not picked up is
  // refused by it, and a malformed quantity by its decimal check.
  const auto edited = Send(R::EditLoot{12, "3", "250"});
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), Logic::NewCommandError("OperationFailed", "UnknownItem"));
  const auto bad = Send(R::EditLoot{12, "007", std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Code, "InvalidDecimal");
  EXPECT_EQ(ErrorLines(), 2u);

  const auto counted = Send(R::SetMonsterCount{"40"});
  ASSERT_TRUE(counted) << counted.error().Message;
  EXPECT_EQ(counted->MonstersDefeated, "40");
  EXPECT_EQ(counted->MonsterCountSource, "Edited");

  const auto saved = Send(R::Save{});
  ASSERT_TRUE(saved) << saved.error().Code << ": " << saved.error().Message;
  ASSERT_EQ(saved->History.size(), 1u);

  const auto reset = Send(R::Reset{});
  ASSERT_TRUE(reset) << reset.error().Message;
  EXPECT_TRUE(reset->Loot.empty());
  EXPECT_NE(reset->SessionId, saved->SessionId);
  EXPECT_FALSE(CaptureClientRunning());
}

TEST_F(TrackerEndToEndTest, ConfigureSavesAndAppliesTheWindowSettings) {
  const auto read = Send(R::Read{});
  ASSERT_TRUE(read) << read.error().Message;
  R::Configure configure{read->Config};
  configure.Config.Window.UiScale = 125;
  configure.Config.Window.Shortcut = "Ctrl + Shift + K";
  const auto configured = Send(configure);
  ASSERT_TRUE(configured) << configured.error().Code << ": " << configured.error().Message;
  EXPECT_EQ(configured->Config.Window.UiScale, 125);
  ASSERT_EQ(effects_.Applied().size(), 1u);
  EXPECT_EQ(effects_.Applied()[0].Shortcut, "Ctrl + Shift + K");
  // The settings rules of the store refuse a scale off the grid; nothing is applied.
  configure.Config.Window.UiScale = 101;
  const auto refused = Send(configure);
  ASSERT_FALSE(refused);
  EXPECT_EQ(effects_.Applied().size(), 1u);
  EXPECT_EQ(ErrorLines(), 1u);
  configure.Config.Window.Shortcut = "Ctrl + Nope";
  const auto shortcut = Send(configure);
  ASSERT_FALSE(shortcut);
  EXPECT_EQ(shortcut.error().Code, "InvalidShortcut");
  EXPECT_EQ(ErrorLines(), 1u);
  EXPECT_EQ(Send(R::Read{})->Config.Window.UiScale, 125);
}

}  // namespace
}  // namespace Desktop::TrackerCommand
