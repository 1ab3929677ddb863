// WorkerTests: the handle's queue refusals, lost replies, gate operations and a real worker thread.

#include "Tracking/Source/Worker/Worker.hpp"

#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

namespace Tracking::Worker {
namespace {

namespace R = Requests;
using Logic::CommandError;

// A handle whose queue nobody drains (or, once dropped, nobody reads).
struct Unstarted {
  std::optional<Platform::Channels::BoundedReceiver<M::WorkerMessage>> Receiver;
  std::shared_ptr<WorkerGate::WorkerGate> Gate = std::make_shared<WorkerGate::WorkerGate>();
  std::optional<TrackingWorker> Worker;
  Unstarted() {
    auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
    Receiver.emplace(std::move(receiver));
    Worker.emplace(std::move(sender), Gate);
  }
};

const CommandError kBusy{"Busy", "The backend is busy. Try again shortly."};
const CommandError kStopped{"WorkerStopped", "The backend has stopped."};
const CommandError kLost{"WorkerStopped", "The backend stopped before replying."};

TEST(WorkerTests, FullQueueAnswersBusyAtOnce) {
  Unstarted rig;
  std::vector<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> waiting;
  for (size_t i = 0; i < M::kQueueCapacity; ++i) waiting.push_back(*rig.Worker->QueueTrackingCommand(R::Read{}));
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Read{}).error(), kBusy);
  EXPECT_EQ(rig.Worker->RequestCaptureStatus().error(), (CommandError{"CaptureBusy", "Capture owner is unavailable."}));
  EXPECT_EQ(rig.Worker->InvalidateCaptureStartup().error(),
            (CommandError{"CaptureBusy", "Capture owner is unavailable."}));
}

TEST(WorkerTests, FullQueueDuringEventDeliveryRevokesTheRun) {
  Unstarted rig;
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
  std::vector<OneShotReceiver<M::CaptureAcknowledgement>> waiting;
  for (size_t i = 0; i < M::kQueueCapacity; ++i)
    waiting.push_back(*rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}));
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}).error(),
            (CommandError{"CaptureQueueFull", "Capture queue is full; capture has been revoked."}));
  const auto revocation = rig.Gate->TakeRevocation();
  ASSERT_TRUE(revocation);
  EXPECT_FALSE(revocation->Permanent);
  EXPECT_EQ(revocation->Reason.Code, "CaptureQueueFull");
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}).error(),
            (CommandError{"CaptureRun", "Capture source run is no longer admitted."}));
}

TEST(WorkerTests, QueuedRequestOfAStoppedWorkerLosesItsReply) {
  Unstarted rig;
  auto queued = rig.Worker->QueueTrackingCommand(R::Read{});
  ASSERT_TRUE(queued);
  rig.Receiver.reset();  // The worker ends; what it had queued is dropped.
  EXPECT_EQ(AwaitTrackingReply(std::move(*queued)).error(), kLost);
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Read{}).error(), kStopped);
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::ReadyEvent{}}).error(),
            (CommandError{"WorkerStopped", "Capture owner has stopped."}));
  EXPECT_FALSE(rig.Gate->IsCaptureRunAdmitted("run"));
}

TEST(WorkerTests, ClosingGateRefusesNewRunsAndMostRequests) {
  Unstarted rig;
  rig.Worker->BeginApplicationClose();
  EXPECT_EQ(rig.Worker->RequestFlaggedCaptureRun().error(), WorkerGate::MakeApplicationClosingError());
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Start{}).error(), WorkerGate::MakeApplicationClosingError());
  EXPECT_TRUE(rig.Worker->QueueTrackingCommand(R::Read{}));
  EXPECT_TRUE(rig.Worker->QueueTrackingCommand(R::Close{}));
  rig.Worker->CancelApplicationClose();
  EXPECT_TRUE(rig.Worker->RequestFlaggedCaptureRun());
}

TEST(WorkerTests, ExhaustedGenerationRefusesRuns) {
  Unstarted rig;
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.Generation = std::numeric_limits<uint64_t>::max(); });
  EXPECT_EQ(rig.Worker->RequestCaptureRun(true).error(),
            (CommandError{"CaptureGeneration", "Capture operation generation exhausted."}));
}

TEST(WorkerTests, RealWorkerAnswersAndEndsAfterClose) {
  Platform::TestFolder::TestFolder folder;
  WorkerLoop::WorkerSetup setup;
  setup.DataFolder = folder.Path();
  auto publisher = std::make_shared<Publisher::RecordingPublishTarget>();
  setup.Publisher = publisher;
  auto worker = SpawnTrackingWorker(std::move(setup));
  ASSERT_TRUE(worker);
  Platform::Runtime::Runtime runtime({.Workers = 1, .BlockingThreads = 1});
  const auto read = runtime.BlockOn(worker->SendTrackingCommand(R::Read{}));
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(read->Phase, Logic::SessionLedger::TrackingPhase::Idle);
  const auto closed = runtime.BlockOn(worker->SendTrackingCommand(R::Close{}));
  ASSERT_TRUE(closed) << closed.error().Message;
  // The loop has ended after its reply: a later request is refused or, when it
  // slipped in before the queue was dropped, loses its reply.
  const auto after = runtime.BlockOn(worker->SendTrackingCommand(R::Read{}));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error() == kStopped || after.error() == kLost) << after.error().Message;
  EXPECT_FALSE(publisher->Published().empty());
}

}  // namespace
}  // namespace Tracking::Worker
