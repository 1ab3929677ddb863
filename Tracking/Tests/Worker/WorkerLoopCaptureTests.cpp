// WorkerLoopCaptureTests: the events of a capture run walked through the
// worker loop with a fake clock: what each event does to the run, the
// session, the recovery and the published snapshot, and which of them fail
// the run on purpose.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Source/Engine/Snapshot.hpp"
#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using CaptureRun::CaptureStage;
using Logic::CommandError;
using SnapshotRecords::TrackingPhase;

// Checks one capture event at a time against a run brought to a known point. A setup drives the
// rig to a starting, running, replaying, recovering or waiting state and returns the run's id; the
// table test then delivers one event at 100,500 on the clock and compares the run, session,
// recovery and published snapshot with the row. The remaining tests follow a recovery's times, the
// quiet after a permanent failure, and the refusal to open a run. Setups must come first, because
// recovery counts and publications are measured from where they end.
constexpr uint64_t kEventTime = kStartTime + 500;
constexpr std::string_view kHealthReason = "Productive game connection changed.";
// Begins with a space because it is appended to the reason; it is expected since the rig's
// selected spot lists trash items that can be matched.
constexpr std::string_view kCanMatch = " Waiting for matching trash loot to resume.";

// The event carries only the message; the loop is expected to add the code CaptureFailed, so rows
// send kGone.Message and compare the whole of kGone.
const CommandError kGone{"CaptureFailed", "Adapter is gone."};

// Setups: each returns the run the event is delivered to.
std::string Starting(LoopRig& rig) {
  // No Ready is delivered, so the run is open but not yet started up, which is what makes early
  // status and health an error.
  rig.SetClock(kStartTime);
  EXPECT_TRUE(rig.Command(R::Start{}));
  return rig.OpenRun();
}
std::string Running(LoopRig& rig) { return rig.Hunting(); }
std::string Replaying(LoopRig& rig) {
  // Set before the start so that the whole run counts as a replay: growing counters are then
  // ignored and even a passing failure opens no recovery.
  rig.State().Session.Metadata.CaptureSource = "offline-replay";
  return rig.Hunting();
}
// Paused by a recovery that a grown connection counter opened (no restart).
std::string RecoveringByHealth(LoopRig& rig) {
  const std::string run = rig.Hunting();
  // The closed count goes straight to 2, leaving room for later events to fall to 1 or grow to 3.
  EXPECT_TRUE(rig.Health(run, "2", "0"));
  EXPECT_TRUE(rig.State().Recovery);
  return run;
}
// Paused with no recovery: a manual recovery ended by the restarted run's
// Ready, the session waiting for Start.
std::string AwaitingStart(LoopRig& rig) {
  // Without a spot there is no trash loot to match, so the recovery cannot end by itself and Ready
  // leaves the session waiting.
  rig.State().Session.Metadata.SpotId.reset();
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  rig.IdleAt(kStartTime + 7'001);
  EXPECT_EQ(rig.Starts().size(), 1u);
  // The first run is gone, so the id comes from the restart request; the empty fallback avoids
  // calling back() on an empty vector after a failed check.
  const std::string run = rig.Starts().empty() ? std::string() : rig.Starts().back().RunId;
  EXPECT_TRUE(rig.Deliver(run, CaptureProtocol::ReadyEvent{}));
  EXPECT_TRUE(rig.State().AwaitingResume);
  EXPECT_FALSE(rig.State().Recovery);
  return run;
}

// One row: a setup, the event and what is expected after it. An error in the acknowledgement and a
// failed run are separate columns, because a FailureEvent is accepted and still fails the run.
struct EventCase {
  const char* Name;
  std::function<std::string(LoopRig&)> Setup;
  CaptureProtocol::CaptureEvent Event;
  std::optional<CommandError> Error;  // The acknowledgement's error: the run's failure path.
  // The run afterwards.
  CaptureStage Stage;
  std::optional<CommandError> Failure;
  bool Permanent;
  std::optional<std::string> Detail;
  // The session and the recovery afterwards.
  TrackingPhase Phase;
  bool Recovery;
  bool Incomplete;         // CaptureDiagnostics["Incomplete"] == "1".
  uint64_t GenerationRise;  // Of RecoveryGeneration, across the event.
  bool Published;
};

const CommandError kStatusEarly{"CaptureNotReady", "Capture status arrived before startup readiness."};
const CommandError kHealthEarly{"CaptureNotReady", "Capture health arrived before startup readiness."};
const CommandError kSecondReady{"CaptureState", "Unexpected capture readiness message."};
// Raised when a count is below the last one seen: after 2 closed connections, a report of 1.
const CommandError kBackwards{"CaptureHealth", "Productive connection counters moved backwards."};

CaptureProtocol::HealthEvent Health(std::string closed, std::string replaced) {
  return {1, std::move(closed), std::move(replaced), std::nullopt};
}

// Walks each row through its setup, one event and the checks. An event that opens a recovery
// raises the generation by one; health and failure events during an open recovery leave it alone,
// while a stop raises it whether or not a recovery is open.
TEST(WorkerLoopCaptureTests, EachEventOfTheRun) {
  const std::string health_detail = std::string(kHealthReason) + std::string(kCanMatch);
  const EventCase cases[] = {
      {"status before ready", Starting, CaptureProtocol::StatusEvent{"5"}, kStatusEarly, CaptureStage::Failed,
       kStatusEarly, true, kStatusEarly.Message, TrackingPhase::Paused, false, true, 0, true},
      {"health before ready", Starting, Health("1", "0"), kHealthEarly, CaptureStage::Failed, kHealthEarly, true,
       kHealthEarly.Message, TrackingPhase::Paused, false, true, 0, true},
      {"a second ready", Running, CaptureProtocol::ReadyEvent{}, kSecondReady, CaptureStage::Failed, kSecondReady,
       true, kSecondReady.Message, TrackingPhase::Paused, false, true, 0, true},
      {"status while running", Running, CaptureProtocol::StatusEvent{"5"}, std::nullopt, CaptureStage::Ready,
       std::nullopt, false, std::nullopt, TrackingPhase::Running, false, false, 0, false},
      {"health with the first closed connection", Running, Health("1", "0"), std::nullopt, CaptureStage::Ready,
       std::nullopt, false, health_detail, TrackingPhase::Recovering, true, false, 1, true},
      {"health with a replaced connection", Running, Health("0", "1"), std::nullopt, CaptureStage::Ready,
       std::nullopt, false, health_detail, TrackingPhase::Recovering, true, false, 1, true},
      {"health without a change", Running, Health("0", "0"), std::nullopt, CaptureStage::Ready, std::nullopt, false,
       std::nullopt, TrackingPhase::Running, false, false, 0, false},
      {"health of an offline replay", Replaying, Health("1", "0"), std::nullopt, CaptureStage::Ready, std::nullopt,
       false, std::nullopt, TrackingPhase::Running, false, false, 0, false},
      {"health going backwards", RecoveringByHealth, Health("1", "0"), kBackwards, CaptureStage::Failed, kBackwards,
       true, kBackwards.Message, TrackingPhase::Paused, false, true, 0, true},
      {"health growing during a recovery", RecoveringByHealth, Health("3", "0"), std::nullopt, CaptureStage::Ready,
       std::nullopt, false, health_detail, TrackingPhase::Recovering, true, false, 0, true},
      {"permanent failure while running", Running, CaptureProtocol::FailureEvent{true, kGone.Message}, std::nullopt,
       CaptureStage::Failed, kGone, true, kGone.Message, TrackingPhase::Paused, false, true, 0, true},
      {"passing failure while running", Running, CaptureProtocol::FailureEvent{false, kGone.Message}, std::nullopt,
       CaptureStage::Failed, kGone, false, kGone.Message, TrackingPhase::Recovering, true, true, 1, true},
      {"permanent failure during a recovery", RecoveringByHealth, CaptureProtocol::FailureEvent{true, kGone.Message},
       std::nullopt, CaptureStage::Failed, kGone, true, kGone.Message, TrackingPhase::Paused, false, true, 0, true},
      {"passing failure during a recovery", RecoveringByHealth, CaptureProtocol::FailureEvent{false, kGone.Message},
       std::nullopt, CaptureStage::Failed, kGone, false, kGone.Message, TrackingPhase::Recovering, true, true, 0, true},
      {"passing failure while paused without a recovery", AwaitingStart,
       CaptureProtocol::FailureEvent{false, kGone.Message}, std::nullopt, CaptureStage::Failed, kGone, false,
       std::string(Snapshot::kCaptureReadyDetail), TrackingPhase::Paused, false, true, 0, true},
      {"passing failure of an offline replay", Replaying, CaptureProtocol::FailureEvent{false, kGone.Message},
       std::nullopt, CaptureStage::Failed, kGone, false, kGone.Message, TrackingPhase::Paused, false, true, 0, true},
      {"stopped while running", Running, CaptureProtocol::StoppedEvent{}, std::nullopt, CaptureStage::Stopped,
       std::nullopt, false, "Capture stopped.", TrackingPhase::Paused, false, false, 1, true},
      {"stopped during a recovery", RecoveringByHealth, CaptureProtocol::StoppedEvent{}, std::nullopt,
       CaptureStage::Stopped, std::nullopt, false, "Capture stopped.", TrackingPhase::Paused, false, false, 1, true},
  };
  for (const EventCase& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    const std::string run = row.Setup(rig);
    // Gives the session loot of its own, so that the later comparison would notice lost loot as
    // well as added loot.
    StateFixtures::AddLoot(rig.State(), StateFixtures::kValuable, 2, 40);
    const Session::ActiveSession before = rig.State().Session;
    // Taken after the setup, whose own recovery must not count in the rise.
    const uint64_t generation = rig.State().RecoveryGeneration;
    const uint64_t elapsed_before = before.Ledger.ElapsedMilliseconds;
    const bool was_running = before.Ledger.Phase == Logic::SessionLedger::TrackingPhase::Running;
    rig.Published().Clear();
    rig.SetClock(kEventTime);

    const M::CaptureAcknowledgement acknowledged = rig.Deliver(run, row.Event);

    EXPECT_EQ(acknowledged ? std::optional<CommandError>() : acknowledged.error(), row.Error);
    const State::TrackingState& state = rig.State();
    EXPECT_EQ(state.Capture.Stage, row.Stage);
    EXPECT_EQ(state.Capture.Failure, row.Failure);
    EXPECT_EQ(state.Capture.FailureFlag, row.Permanent);
    EXPECT_EQ(state.Capture.Run.has_value(), row.Stage == CaptureStage::Ready);
    EXPECT_EQ(state.Recovery.has_value(), row.Recovery);
    EXPECT_EQ(state.RecoveryGeneration - generation, row.GenerationRise);
    EXPECT_EQ(state.Session.Metadata.CaptureDiagnostics.contains("Incomplete"), row.Incomplete);
    EXPECT_EQ(state.Session.Ledger.Loot, before.Ledger.Loot);  // No event but a pickup adds loot.
    if (row.Error) {
      // Compares the whole session, so a refused event may pause it, mark it incomplete and extend
      // the graph, but change nothing else.
      EXPECT_EQ(state.Session, FailedFrom(before, kEventTime, state.Session));
      EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted(run));
    }
    // A paused session's clock stays as it was; a running one is paused at the event.
    const bool paused_now = row.Phase != TrackingPhase::Running;
    // A running clock paused at 100,500 gains 500 ms; one that goes on running keeps its stored
    // value, since the time is added on pausing.
    EXPECT_EQ(state.Session.Ledger.ElapsedMilliseconds,
              elapsed_before + (was_running && paused_now ? kEventTime - kStartTime : 0));
    if (was_running && paused_now) {
      EXPECT_TRUE(state.Session.Dirty);
    }
    const auto published = rig.Published().Published();
    // One event publishes at most one snapshot, and none in the rows where the run, session and
    // recovery stay as they were.
    ASSERT_EQ(published.size(), row.Published ? 1u : 0u);
    if (!row.Published) continue;
    const M::TrackingSnapshot& shown = published.back();
    EXPECT_EQ(shown.Phase, row.Phase);
    EXPECT_EQ(shown.CaptureDetail, row.Detail);
    EXPECT_EQ(shown.Recovery.has_value(), row.Recovery);
  }
}

TEST(WorkerLoopCaptureTests, AHealthRecoveryWaitsWithoutARestartAndShowsItsReason) {
  LoopRig rig;
  const std::string run = rig.Hunting();
  rig.SetClock(kEventTime);
  ASSERT_TRUE(rig.Health(run, "1", "0"));
  // Refers into the optional held by the state, so it is used only before the next event; later
  // checks read the recovery again.
  const Recovery::RecoveryContext& recovery = *rig.State().Recovery;
  EXPECT_EQ(recovery.Reason, kHealthReason);
  EXPECT_FALSE(recovery.RetryAt);  // Nothing failed: the capture goes on.
  // 100,500 + 120,000 = 220,500; the snapshot shows the same span as 120.
  EXPECT_EQ(recovery.Deadline, kEventTime + 120'000);
  // These counts become the base that the next health event is compared with.
  EXPECT_EQ(rig.State().ProductiveCounters, (std::pair<uint64_t, uint64_t>{1, 0}));
  const M::TrackingSnapshot shown = rig.Published().Published().back();
  ASSERT_TRUE(shown.Recovery);
  EXPECT_EQ(*shown.Recovery, (PageRecords::RecoverySnapshot{120, std::string(kHealthReason), false}));
  // A failure during it advances the recovery: its reason stays, a restart is due a second later.
  rig.SetClock(kEventTime + 10);
  ASSERT_TRUE(rig.Deliver(run, CaptureProtocol::FailureEvent{false, "Adapter is gone."}));
  EXPECT_EQ(rig.State().Recovery->Reason, kHealthReason);
  // The failure comes at 100,510, so the restart is due at 101,510.
  EXPECT_EQ(rig.State().Recovery->RetryAt, kEventTime + 10 + 1'000);
}

TEST(WorkerLoopCaptureTests, APermanentFailureWhileRunningOpensNoRecoveryAndAsksNoRestart) {
  LoopRig rig;
  const std::string run = rig.Hunting();
  ASSERT_TRUE(rig.Deliver(run, CaptureProtocol::FailureEvent{true, "Adapter is gone."}));
  // 60 seconds is far past the one-second delay after which a passing failure would ask for a
  // restart.
  rig.IdleAt(kStartTime + 60'000);
  EXPECT_TRUE(rig.Starts().empty());
  EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted(run));
  // The run is over: a late event of it is ignored and publishes nothing.
  rig.Published().Clear();
  EXPECT_TRUE(rig.Deliver(run, CaptureProtocol::StatusEvent{"1"}));
  EXPECT_TRUE(rig.Published().Published().empty());
  EXPECT_EQ(rig.State().Capture.Stage, CaptureStage::Failed);
}

// A run opens only for a running session with both storage errors clear; each row breaks one of
// these. RequestRun reads the gate's current generation, so the refusal cannot come from a stale
// one.
TEST(WorkerLoopCaptureTests, OpeningARunNeedsARunningUsableSession) {
  const CommandError unavailable{"CaptureUnavailable", "Start a usable session before starting capture."};
  const struct {
    const char* Name;
    std::function<void(LoopRig&)> Setup;
  } cases[] = {
      {"idle", [](LoopRig&) {}},
      {"paused",
       [](LoopRig& rig) {
         rig.Hunting();
         EXPECT_TRUE(rig.Command(R::Pause{}));
       }},
      {"session storage error",
       [](LoopRig& rig) {
         // Started first, so that the storage error alone is the reason for the refusal.
         EXPECT_TRUE(rig.Command(R::Start{}));
         rig.State().SessionStorageError = "Checkpoint failed: disk full. Repair the problem and retry storage.";
       }},
      {"preference storage error",
       [](LoopRig& rig) {
         EXPECT_TRUE(rig.Command(R::Start{}));
         rig.State().PreferenceStorageError = "Io(PermissionDenied)";
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    row.Setup(rig);
    // Lets the loop settle at the event time before the copies are taken, so that any later change
    // comes from the request.
    rig.IdleAt(kEventTime);
    const Session::ActiveSession session = rig.State().Session;
    const CaptureRun::CaptureRunStatusRecord capture = State::ReportCaptureRunStatus(rig.State());
    // Put into the gate directly to show that even a refused request withdraws the admission of
    // the run before it.
    rig.Gate().WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "earlier"; });
    rig.Published().Clear();
    const auto refused = rig.RequestRun();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), unavailable);
    EXPECT_EQ(rig.State().Session, session);
    EXPECT_EQ(State::ReportCaptureRunStatus(rig.State()), capture);
    EXPECT_FALSE(rig.State().Capture.Run);
    EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted("earlier"));
    EXPECT_TRUE(rig.Published().Published().empty());
  }
}

}  // namespace
}  // namespace Tracking::WorkerLoop
