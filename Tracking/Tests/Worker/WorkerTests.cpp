// WorkerTests: the handle's queue refusals, lost replies, gate operations and a real worker thread.

#include "Tracking/Source/Worker/Worker.hpp"

#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::Worker {
namespace {

namespace R = Requests;
using Logic::CommandError;

// A handle whose queue nobody drains (or, once dropped, nobody reads).
struct Unstarted {
  // Optional so that a test can reset it, which looks to the handle like a worker that has ended.
  std::optional<Platform::Channels::BoundedReceiver<M::WorkerMessage>> Receiver;
  std::shared_ptr<WorkerGate::WorkerGate> Gate = std::make_shared<WorkerGate::WorkerGate>();
  // Optional because the handle needs the sender, which exists only once the constructor's body
  // has made the queue.
  std::optional<TrackingWorker> Worker;
  Unstarted() {
    // The real queue size, so a test fills the queue with exactly M::kQueueCapacity messages.
    auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
    Receiver.emplace(std::move(receiver));
    Worker.emplace(std::move(sender), Gate);
  }
};

const CommandError kBusy{"Busy", "The backend is busy. Try again shortly."};
// Refused at the queue, so the request was never accepted. kLost has the same code but means that
// the request was queued and then dropped; the two differ only in their message.
const CommandError kStopped{"WorkerStopped", "The backend has stopped."};
const CommandError kLost{"WorkerStopped", "The backend stopped before replying."};

TEST(WorkerTests, FullQueueAnswersBusyAtOnce) {
  Unstarted rig;
  // Keeps the receiving ends alive, as callers still waiting would, while the queue is full.
  std::vector<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> waiting;
  for (size_t i = 0; i < M::kQueueCapacity; ++i) waiting.push_back(*rig.Worker->QueueTrackingCommand(R::Read{}));
  // Nobody drains the queue, so this returns only because a full queue refuses instead of waiting
  // for room.
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Read{}).error(), kBusy);
  // The capture requests meet the same full queue but answer with a code and text of their own.
  EXPECT_EQ(rig.Worker->RequestCaptureStatus().error(), (CommandError{"CaptureBusy", "Capture owner is unavailable."}));
  EXPECT_EQ(rig.Worker->InvalidateCaptureStartup().error(),
            (CommandError{"CaptureBusy", "Capture owner is unavailable."}));
}

TEST(WorkerTests, FullQueueDuringEventDeliveryRevokesTheRun) {
  Unstarted rig;
  // The gate is asked before the queue: without an admitted run the events would be turned away
  // and the queue would stay empty.
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
  std::vector<OneShotReceiver<M::CaptureAcknowledgement>> waiting;
  for (size_t i = 0; i < M::kQueueCapacity; ++i)
    waiting.push_back(*rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}));
  // One event too many. An event can't be dropped quietly, as the run's record would then have a
  // gap, so the whole run is revoked.
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}).error(),
            (CommandError{"CaptureQueueFull", "Capture queue is full; capture has been revoked."}));
  const auto revocation = rig.Gate->TakeRevocation();
  ASSERT_TRUE(revocation);
  // Not permanent, so a recovery may start capture again.
  EXPECT_FALSE(revocation->Permanent);
  EXPECT_EQ(revocation->Reason.Code, "CaptureQueueFull");
  // The same envelope now gets another error although the queue is still full, because the gate
  // has withdrawn the run and is asked first.
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::StatusEvent{"1"}}).error(),
            (CommandError{"CaptureRun", "Capture source run is no longer admitted."}));
}

TEST(WorkerTests, QueuedRequestOfAStoppedWorkerLosesItsReply) {
  Unstarted rig;
  auto queued = rig.Worker->QueueTrackingCommand(R::Read{});
  ASSERT_TRUE(queued);
  rig.Receiver.reset();  // The worker ends; what it had queued is dropped.
  // The request was accepted before the worker ended, so the closed reply is reported as kLost;
  // the next request can't be queued at all and gets kStopped.
  EXPECT_EQ(AwaitTrackingReply(std::move(*queued)).error(), kLost);
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Read{}).error(), kStopped);
  // Admitted so that the event passes the gate and meets the missing worker, not the refusal for
  // an unknown run.
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
  EXPECT_EQ(rig.Worker->ForwardCaptureEvent({4, "run", CaptureProtocol::ReadyEvent{}}).error(),
            (CommandError{"WorkerStopped", "Capture owner has stopped."}));
  // Failing to deliver also takes the run off the gate, so its capture isn't left admitted with
  // nobody to receive its events.
  EXPECT_FALSE(rig.Gate->IsCaptureRunAdmitted("run"));
}

TEST(WorkerTests, ClosingGateRefusesNewRunsAndMostRequests) {
  Unstarted rig;
  rig.Worker->BeginApplicationClose();
  // No worker runs here, so the refusals come from the handle itself, which looks at the gate
  // before it queues anything.
  EXPECT_EQ(rig.Worker->RequestFlaggedCaptureRun().error(), WorkerGate::MakeApplicationClosingError());
  EXPECT_EQ(rig.Worker->QueueTrackingCommand(R::Start{}).error(), WorkerGate::MakeApplicationClosingError());
  EXPECT_TRUE(rig.Worker->QueueTrackingCommand(R::Read{}));
  // Close has to get through while the gate is closing, since it is the request that ends the
  // worker.
  EXPECT_TRUE(rig.Worker->QueueTrackingCommand(R::Close{}));
  rig.Worker->CancelApplicationClose();
  EXPECT_TRUE(rig.Worker->RequestFlaggedCaptureRun());
}

TEST(WorkerTests, ExhaustedGenerationRefusesRuns) {
  Unstarted rig;
  // The largest value has no successor: one more would wrap round to 0 and make old requests look
  // current. The run is refused instead.
  rig.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.Generation = std::numeric_limits<uint64_t>::max(); });
  EXPECT_EQ(rig.Worker->RequestCaptureRun(true).error(),
            (CommandError{"CaptureGeneration", "Capture operation generation exhausted."}));
}

// How a call of a request helper ended: its error, none on success, or
// kNoReply when the helper handed back a receiver that closed unanswered
// (its caller's own text applies then).
using Outcome = std::optional<CommandError>;
using HelperCall = std::function<Task<Outcome>(TrackingWorker&)>;
// An answer of the tests' own, kept apart from the program's texts, so a row can say that the
// helper itself leaves the lost reply to its caller.
const CommandError kNoReply{"NoReply", "The receiver closed without an answer."};

template <class T>
Outcome ErrorOf(const Logic::Expected<T>& result) {
  // Drops the value and keeps the error; which value a helper returns is of no interest to the
  // table.
  return result ? Outcome() : Outcome(result.error());
}

template <class T>
Task<Outcome> AwaitReceiver(Logic::Expected<OneShotReceiver<T>> receiver) {
  // A refusal arrives before there is a receiver to wait on, so it is passed on as it is. A
  // receiver that closes without a value becomes kNoReply.
  if (!receiver) co_return receiver.error();
  std::optional<T> answer = co_await receiver->Receive();
  co_return answer ? Outcome() : Outcome(kNoReply);
}

// The function is taken by value and so lives as long as the coroutine. The worker and the outcome
// are references, so whoever spawns this must wait for its end before they go out of scope.
Task<void> RecordOutcome(HelperCall call, TrackingWorker& worker, Outcome& outcome) {
  outcome = co_await call(worker);
}

struct HelperCase {
  const char* Name;
  // The position in M::WorkerMessage, compared with the message's index(). Reordering the message
  // kinds means changing these numbers too.
  size_t Index;  // The message kind the helper sends.
  // The three answers of a helper: Busy for a full queue, Gone for a worker that has ended, Lost
  // for a message taken from the queue and dropped without a reply.
  CommandError Busy;
  CommandError Gone;
  CommandError Lost;
  HelperCall Call;
};

// Stands in both the Busy and the Gone column of most capture helpers: they don't tell a full
// queue from an ended worker.
const CommandError kCaptureBusy{"CaptureBusy", "Capture owner is unavailable."};
// The answer for a lost reply where the helper waits for it, and for an ended worker in
// ForwardCaptureEvent.
const CommandError kCaptureGone{"WorkerStopped", "Capture owner has stopped."};
const CommandError kBackendGone{"WorkerStopped", "Backend stopped."};

// Rows follow the message index. QueueTrackingCommand and SendTrackingCommand share 13 because
// they send the same message; they differ only when the reply is lost, where the first leaves the
// text to its caller and the second supplies kLost. Helpers that hand back a receiver have
// kNoReply in that column.
std::vector<HelperCase> HelperCases() {
  return {
      {"RequestSelectedAdapter", 0, kCaptureBusy, kCaptureBusy, kCaptureGone,
       [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestSelectedAdapter()); }},
      {"RequestAdapterChange", 1, kCaptureBusy, kCaptureBusy, kCaptureGone,
       [](TrackingWorker& w) -> Task<Outcome> {
         std::optional<std::string> adapter = "eth1";
         co_return ErrorOf(co_await w.RequestAdapterChange(std::move(adapter)));
       }},
      {"RequestExitLag", 2, kCaptureBusy, kCaptureBusy, kCaptureGone,
       [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestExitLag()); }},
      {"RequestExitLagChange", 3, kCaptureBusy, kCaptureBusy, kCaptureGone,
       [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestExitLagChange(true)); }},
      {"RequestCaptureRun", 4, kCaptureBusy, kCaptureBusy, kNoReply,
       [](TrackingWorker& w) -> Task<Outcome> { co_return co_await AwaitReceiver(w.RequestFlaggedCaptureRun()); }},
      {"ForwardCaptureEvent", 5,
       {"CaptureQueueFull", "Capture queue is full; capture has been revoked."}, kCaptureGone, kNoReply,
       [](TrackingWorker& w) -> Task<Outcome> {
         // The run name must match the one the test admits at the gate, or the event would be
         // refused before it reaches the queue.
         CaptureProtocol::CaptureEnvelope envelope{4, "run", CaptureProtocol::ReadyEvent{}};
         co_return co_await AwaitReceiver(w.ForwardCaptureEvent(std::move(envelope)));
       }},
      {"RequestCaptureStatus", 6, kCaptureBusy, kCaptureBusy, kNoReply,
       [](TrackingWorker& w) -> Task<Outcome> { co_return co_await AwaitReceiver(w.RequestCaptureStatus()); }},
      {"InvalidateCaptureStartup", 7, kCaptureBusy, kCaptureBusy, kNoReply,
       [](TrackingWorker& w) -> Task<Outcome> { co_return co_await AwaitReceiver(w.InvalidateCaptureStartup()); }},
      {"NotifyBuffPricesChanged", 8, {"Busy", "Buff catalogue unavailable."}, {"Busy", "Buff catalogue unavailable."},
       kBackendGone,
       [](TrackingWorker& w) -> Task<Outcome> {
         std::string region = "NA";
         co_return ErrorOf(co_await w.NotifyBuffPricesChanged(std::move(region)));
       }},
      {"RequestIconList", 9, {"Busy", "Icon catalogue unavailable."}, {"Busy", "Icon catalogue unavailable."},
       kBackendGone, [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestIconList()); }},
      {"NotifyItemNameLearned", 10, {"Busy", "Item name update unavailable."},
       {"Busy", "Item name update unavailable."}, {"Closed", "Item name owner stopped."},
       [](TrackingWorker& w) -> Task<Outcome> {
         std::string name = "Ancient Relic";
         co_return ErrorOf(co_await w.NotifyItemNameLearned(424242, std::move(name)));
       }},
      {"RequestBuffCatalogue", 11, {"Busy", "Buff catalogue unavailable."}, {"Busy", "Buff catalogue unavailable."},
       kBackendGone, [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestBuffCatalogue()); }},
      {"NotifyMarketPricesChanged", 12, {"Busy", "Catalogue reload unavailable."},
       {"Busy", "Catalogue reload unavailable."}, kBackendGone,
       [](TrackingWorker& w) -> Task<Outcome> {
         std::string region = "NA";
         co_return ErrorOf(co_await w.NotifyMarketPricesChanged(std::move(region)));
       }},
      {"QueueTrackingCommand", 13, kBusy, kStopped, kNoReply,
       [](TrackingWorker& w) -> Task<Outcome> {
         // Start is a request that a closing gate refuses, so these rows rely on the gate being
         // open.
         R::CommandRequest request = R::Start{};
         co_return co_await AwaitReceiver(w.QueueTrackingCommand(std::move(request)));
       }},
      {"SendTrackingCommand", 13, kBusy, kStopped, kLost,
       [](TrackingWorker& w) -> Task<Outcome> {
         R::CommandRequest request = R::Start{};
         co_return ErrorOf(co_await w.SendTrackingCommand(std::move(request)));
       }},
      {"RequestCatalogue", 14, {"Busy", "Catalogue request unavailable."}, {"Busy", "Catalogue request unavailable."},
       kBackendGone, [](TrackingWorker& w) -> Task<Outcome> { co_return ErrorOf(co_await w.RequestCatalogue()); }},
      {"RequestSavedReport", 15, {"Busy", "Report request unavailable."}, {"Busy", "Report request unavailable."},
       kBackendGone,
       [](TrackingWorker& w) -> Task<Outcome> {
         std::string id = "saved-1";
         co_return ErrorOf(co_await w.RequestSavedReport(std::move(id)));
       }},
  };
}

// Every helper on a real handle: refused at once by a full queue and by a
// worker that is gone, and the reply lost when the worker drops the message.
TEST(WorkerTests, EveryHelperHasItsBusyStoppedAndLostAnswers) {
  // The helper runs on the runtime's thread while the test's own thread plays the worker, which
  // the third block needs.
  Platform::Runtime::Runtime runtime({.Workers = 1, .BlockingThreads = 1});
  for (const HelperCase& row : HelperCases()) {
    SCOPED_TRACE(row.Name);
    {
      Unstarted full;
      // Needed by the ForwardCaptureEvent row alone; the other helpers don't send on behalf of a
      // run.
      full.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
      std::vector<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> waiting;
      // Filled with Reads whatever helper is under test, since the helpers share one queue and
      // only its being full matters.
      for (size_t i = 0; i < M::kQueueCapacity; ++i) waiting.push_back(*full.Worker->QueueTrackingCommand(R::Read{}));
      // Would hang if a helper waited for room, as nobody takes anything from this queue.
      EXPECT_EQ(runtime.BlockOn(row.Call(*full.Worker)), row.Busy);
    }
    {
      Unstarted gone;
      gone.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
      // The run stays admitted, so the forwarded event gets as far as the closed queue and answers
      // with that error.
      gone.Receiver.reset();
      EXPECT_EQ(runtime.BlockOn(row.Call(*gone.Worker)), row.Gone);
    }
    {
      Unstarted dropping;
      dropping.Gate->WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "run"; });
      // Empty means success, so a call that wrote nothing would not pass for a lost reply.
      Outcome outcome;
      // Spawned rather than blocked on: the call has to wait for its reply while this thread takes
      // the message out of the queue.
      const Platform::Runtime::TaskHandle call = runtime.Spawn(RecordOutcome(row.Call, *dropping.Worker, outcome));
      // Waits until the spawned helper has sent its message, so no timing is assumed between the
      // two threads.
      std::optional<M::WorkerMessage> message = dropping.Receiver->BlockingReceive();
      ASSERT_TRUE(message);
      EXPECT_EQ(message->index(), row.Index);
      message.reset();  // The worker drops it unanswered.
      // The outcome is written on the runtime's thread. Joining first makes it ready to read, and
      // keeps it and the handle alive until the coroutine has finished with them.
      call.BlockingJoin();
      EXPECT_EQ(outcome, row.Lost);
    }
  }
}

// The setup of a real worker over `folder` that publishes to `publisher`.
WorkerLoop::WorkerSetup RealSetup(const Platform::TestFolder::TestFolder& folder,
                                  std::shared_ptr<Publisher::PublishTarget> publisher) {
  // The fields not set here keep their defaults, so a test adds only what it needs, such as a
  // capture hook.
  WorkerLoop::WorkerSetup setup;
  setup.DataFolder = folder.Path();
  setup.Publisher = std::move(publisher);
  return setup;
}

TEST(WorkerTests, RealWorkerAnswersAndEndsAfterClose) {
  // Declared before the owner, so the folder is still there for as long as the owner and its
  // worker are.
  Platform::TestFolder::TestFolder folder;
  auto publisher = std::make_shared<Publisher::RecordingPublishTarget>();
  auto owner = SpawnTrackingWorker(RealSetup(folder, publisher));
  ASSERT_TRUE(owner);
  TrackingWorker& worker = owner->Worker();
  Platform::Runtime::Runtime runtime({.Workers = 1, .BlockingThreads = 1});
  const auto read = runtime.BlockOn(worker.SendTrackingCommand(R::Read{}));
  ASSERT_TRUE(read) << read.error().Message;
  // A new, empty data folder gives a session that hasn't started.
  EXPECT_EQ(read->Phase, Logic::SessionLedger::TrackingPhase::Idle);
  // The reply to Close comes from the loop before it ends, so a success here doesn't yet mean that
  // the thread is gone.
  const auto closed = runtime.BlockOn(worker.SendTrackingCommand(R::Close{}));
  ASSERT_TRUE(closed) << closed.error().Message;
  // The loop has ended after its reply: a later request is refused or, when it
  // slipped in before the queue was dropped, loses its reply.
  const auto after = runtime.BlockOn(worker.SendTrackingCommand(R::Read{}));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error() == kStopped || after.error() == kLost) << after.error().Message;
  EXPECT_FALSE(publisher->Published().empty());
  // Once the owner has joined the thread, the queue is gone for certain.
  owner->Stop();
  // The handle outlives the worker and stays usable. After the join there is just one possible
  // answer, unlike the two allowed above.
  EXPECT_EQ(worker.QueueTrackingCommand(R::Read{}).error(), kStopped);
}

TEST(WorkerTests, TheOwnersStopEndsARunningWorkerAndReleasesWhatItHeld) {
  Platform::TestFolder::TestFolder folder;
  auto publisher = std::make_shared<Publisher::RecordingPublishTarget>();
  WorkerLoop::WorkerSetup setup = RealSetup(folder, publisher);
  // A token held by the hook: its count falls back to one only when the last copy of the hook is
  // destroyed.
  auto hook_alive = std::make_shared<int>(0);
  setup.StartCaptureHook = [hook_alive](CaptureRun::CaptureStartRequest) {};
  // Moved, not copied: a setup kept here would hold its own share of the publisher and the hook,
  // and the counts below would stay above one.
  auto owner = SpawnTrackingWorker(std::move(setup));
  ASSERT_TRUE(owner);
  // A clone keeps a sender, so the loop would wait for ever; the stop ends it.
  TrackingWorker clone = owner->Worker();
  Platform::Runtime::Runtime runtime({.Workers = 1, .BlockingThreads = 1});
  // The answer proves that the loop is running before it is stopped, so the stop is tried on a
  // live worker and not on one still starting.
  ASSERT_TRUE(runtime.BlockOn(clone.SendTrackingCommand(R::Read{})));
  owner->Stop();
  // The clone still exists here, so it is the stop that released the worker's share of the
  // publisher and the hook, not the end of the last handle.
  EXPECT_EQ(publisher.use_count(), 1);
  EXPECT_EQ(hook_alive.use_count(), 1);
  EXPECT_EQ(clone.QueueTrackingCommand(R::Read{}).error(), kStopped);
  owner->Stop();  // A second stop finds nothing to do.
}

}  // namespace
}  // namespace Tracking::Worker
