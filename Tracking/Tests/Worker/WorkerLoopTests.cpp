// WorkerLoopTests: worker turns driven by hand with a fake clock: closing,
// heartbeat, the recovery schedule, held-back loot and its replay.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Source/Engine/CaptureRecovery.hpp"
#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using CaptureProtocol::PickupEntry;
using Logic::SessionLedger::TrackingPhase;
using StateFixtures::kTrashByRow;
using StateFixtures::kValuable;

// The wait is 250 ms, or less when the next whole second is nearer: at 800 it is 1'000 - 800 =
// 200. At 750 both give 250. Once the second has passed it is 0 and doesn't go negative.
TEST(WorkerLoopTests, WaitShortensInTheLastQuarterOfASecond) {
  LoopRig rig;
  // The times in the table are absolute, so they hold only if the rig's clock starts at zero.
  EXPECT_EQ(rig.Now(), 0u);
  const struct {
    uint64_t At;
    int64_t Wait;
  } cases[] = {{100, 250}, {750, 250}, {800, 200}, {999, 1}, {1'000, 0}, {1'400, 0}};
  for (const auto& row : cases) {
    // Moves the clock without running a turn, so the due second stays at 1'000 for the whole
    // table; that is why 1'400 is overdue and not 600 ms early for the next one.
    rig.SetClock(row.At);
    EXPECT_EQ(rig.WaitNow().count(), row.Wait) << row.At;
  }
}

TEST(WorkerLoopTests, WhileClosingReadIsAppliedAndPauseRefused) {
  LoopRig rig;
  rig.Hunting();
  // Marks the gate and no more. The close-out itself runs at the start of the next turn, here the
  // one that handles the Read, which explains the two snapshots counted below.
  rig.Gate().BeginApplicationClose();
  rig.Published().Clear();
  const auto read = rig.Command(R::Read{});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Phase, TrackingPhase::Paused);  // The close-out paused the session first.
  EXPECT_EQ(rig.Published().Published().size(), 2u);  // The close-out's snapshot and the Read's.
  const auto pause = rig.Command(R::Pause{});
  // The refusal is an answer to the caller, not a skipped turn: the error and a new snapshot both
  // come out of it.
  ASSERT_FALSE(pause);
  EXPECT_EQ(pause.error(), WorkerGate::MakeApplicationClosingError());
  EXPECT_EQ(rig.Published().Published().size(), 3u);  // A fresh snapshot all the same.
}

TEST(WorkerLoopTests, ClosingSeenInTwoTurnsRunsTheCloseOutOnce) {
  LoopRig rig;
  rig.Hunting();
  rig.Gate().BeginApplicationClose();
  rig.Published().Clear();
  // The first turn after the close begins runs the close-out; the second sees the gate still
  // closing and must not repeat it, or the count below would be 2.
  rig.IdleAt(kStartTime + 10);
  rig.IdleAt(kStartTime + 20);
  EXPECT_EQ(rig.Published().Published().size(), 1u);
  EXPECT_EQ(rig.State().Session.Ledger.Phase, TrackingPhase::Paused);
  EXPECT_EQ(rig.State().Capture.Stage, CaptureRun::CaptureStage::Stopped);
  rig.Gate().CancelApplicationClose();
  // This turn sees the gate open between the two closes. It publishes nothing, as the session is
  // already paused, so the second snapshot below belongs to the second close.
  rig.IdleAt(kStartTime + 30);
  rig.Gate().BeginApplicationClose();
  rig.IdleAt(kStartTime + 40);
  EXPECT_EQ(rig.Published().Published().size(), 2u);  // A second close after a cancelled one runs again.
}

// A capture that hasn't reported ready may be silent for 8'000 ms, a ready one for 6'000. The
// limit itself still counts as alive; one millisecond more is a loss.
TEST(WorkerLoopTests, HeartbeatLimits) {
  const struct {
    bool Ready;
    uint64_t Silence;
    bool Lost;
  } cases[] = {{false, 8'000, false}, {false, 8'001, true}, {true, 6'000, false}, {true, 6'001, true}};
  for (const auto& row : cases) {
    LoopRig rig;
    // Start, the run and the ready event share this one clock value, so Silence is measured from
    // the same moment in both kinds of row.
    rig.SetClock(kStartTime);
    ASSERT_TRUE(rig.Command(R::Start{}));
    const std::string run = rig.OpenRun();
    if (row.Ready) {
      ASSERT_TRUE(rig.Deliver(run, CaptureProtocol::ReadyEvent{}));
    }
    rig.IdleAt(kStartTime + row.Silence);
    const auto& failure = rig.State().Capture.Failure;
    EXPECT_EQ(failure.has_value(), row.Lost) << row.Silence;
    if (row.Lost) {
      EXPECT_EQ(*failure, (Logic::CommandError{"CaptureHeartbeat", "Capture heartbeat lost."}));
      // A capture lost before it was ever ready is recovered too, not just one that had been
      // working.
      EXPECT_TRUE(rig.State().Recovery);
    }
  }
}

TEST(WorkerLoopTests, RestartScheduleAndTimeout) {
  LoopRig rig;
  rig.Hunting();
  const uint64_t lost = kStartTime + 6'001;
  rig.IdleAt(lost);
  ASSERT_TRUE(rig.State().Recovery);
  // Set once, at the first loss. The restarts below fail five times and must not push it back.
  const uint64_t deadline = rig.State().Recovery->Deadline;
  EXPECT_EQ(deadline, lost + 120'000);
  uint64_t failed_at = lost;
  // The wait doubles from 1'000 ms for the first three attempts and is then 10'000. Each is
  // counted from the latest failure, not from the loss that began the recovery.
  const uint64_t delays[] = {1'000, 2'000, 4'000, 10'000, 10'000};
  for (size_t attempt = 0; attempt < std::size(delays); ++attempt) {
    // One millisecond early must start nothing and the exact time must start one capture, so the
    // count goes from attempt to attempt + 1 between these two turns.
    rig.IdleAt(failed_at + delays[attempt] - 1);
    ASSERT_EQ(rig.Starts().size(), attempt) << attempt;
    rig.IdleAt(failed_at + delays[attempt]);
    ASSERT_EQ(rig.Starts().size(), attempt + 1) << attempt;
    const CaptureRun::CaptureStartRequest& restart = rig.Starts().back();
    EXPECT_EQ(restart.Adapter, "eth0");
    EXPECT_EQ(restart.SessionId, rig.State().Session.Metadata.Id);
    // The loop admits the new run itself before it asks for the capture, so events of the
    // restarted capture would pass the gate.
    EXPECT_TRUE(rig.Gate().IsCaptureRunAdmitted(restart.RunId));
    // The restarted capture fails at once; the link revokes the run.
    failed_at = rig.ClockMs() + 5;
    // The last argument marks the revocation as not permanent, which is what keeps the recovery
    // going. The loop learns of it in the next turn.
    rig.Gate().RevokeCaptureRun(restart.RunId, {"CaptureFailed", "Adapter vanished."}, false);
    rig.IdleAt(failed_at);
    ASSERT_TRUE(rig.State().Recovery);
    // After attempt 0 the next wait is 1'000 << 1 = 2'000, after attempt 1 it is 4'000, and from
    // attempt 2 on 10'000. The last failure here comes 27'025 ms after the loss, so the deadline
    // doesn't yet cut a wait short.
    EXPECT_EQ(rig.State().Recovery->RetryAt, std::min(failed_at + (attempt + 1 < 3 ? 1'000u << (attempt + 1) : 10'000u),
                                                      deadline));
  }
  EXPECT_EQ(rig.State().Session.Ledger.Phase, TrackingPhase::Paused);
  // The recovery outlives its failed restarts up to the last millisecond and ends exactly at the
  // deadline, with a failure of its own that asks for Start.
  rig.IdleAt(deadline - 1);
  EXPECT_TRUE(rig.State().Recovery);
  rig.Published().Clear();
  rig.IdleAt(deadline);
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_EQ(rig.State().Capture.Failure,
            (Logic::CommandError{"RecoveryTimeout", "Recovery timed out. Press Start to continue."}));
  EXPECT_FALSE(rig.Published().Published().empty());
}

TEST(WorkerLoopTests, RetryNeverAfterTheDeadline) {
  LoopRig rig;
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  Recovery::RecoveryContext& recovery = *rig.State().Recovery;
  // Emptied so that the value checked below must have been set by this call.
  recovery.RetryAt.reset();
  recovery.Attempts = 7;
  // Seven attempts call for a 10'000 ms wait, but only 3'000 ms are left, so the retry is cut to
  // the deadline instead of landing 7'000 ms after it. The call joins the recovery under way: a
  // new one would have a deadline 120'000 ms off, and the two values would differ.
  ASSERT_TRUE(CaptureRecovery::BeginCaptureRecovery(rig.State(), "again", true, recovery.Deadline - 3'000));
  EXPECT_EQ(recovery.RetryAt, recovery.Deadline);
}

TEST(WorkerLoopTests, RestartWithoutAdapterEndsTheRecoveryPermanently) {
  LoopRig rig(/*with_adapter=*/false);
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  ASSERT_TRUE(rig.State().Recovery);
  // The first retry is due, 1'000 ms after the loss. With no adapter to start on, the recovery
  // ends here instead of waiting for a next attempt, and no capture is asked for.
  rig.IdleAt(kStartTime + 7'001);
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_TRUE(rig.Starts().empty());
  EXPECT_EQ(rig.State().Capture.Failure,
            (Logic::CommandError{"CaptureAdapter", "Select a network adapter in Settings."}));
  EXPECT_TRUE(rig.State().Capture.FailureFlag);
}

TEST(WorkerLoopTests, PickupWithoutSpotTrashIsHeldBack) {
  LoopRig rig;
  const std::string run = RecoveringRun(rig);
  rig.Published().Clear();
  // Accepted although it holds no trash of the spot, which is what would show that the session
  // goes on where it was. The loot waits in the recovery and stays out of the ledger.
  ASSERT_TRUE(rig.Pickup(run, 1, {{kValuable, "3"}, {99, "1"}}));  // 99 is no spot item: dropped.
  EXPECT_TRUE(rig.State().Recovery);
  // One pickup, not two entries: the dropped item leaves no trace in the buffer, yet the sequence
  // below moves on.
  EXPECT_EQ(rig.State().Recovery->BufferedCount, 1u);
  EXPECT_EQ(rig.State().Recovery->BufferedQuantities, (std::map<uint32_t, uint64_t>{{kValuable, 3}}));
  EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
  EXPECT_EQ(rig.State().Capture.LastSequence, 1u);
  // Held-back loot is not shown to the user, so holding it gives no reason for a snapshot.
  EXPECT_TRUE(rig.Published().Published().empty());
}

TEST(WorkerLoopTests, ReplayCountsEveryHeldBackPickupInOrder) {
  LoopRig rig;
  const std::string run = RecoveringRun(rig);
  ASSERT_TRUE(rig.Pickup(run, 1, {{kValuable, "3"}, {99, "1"}}));
  EXPECT_TRUE(rig.State().Recovery);
  EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
  // The trash in this pickup confirms the spot and ends the recovery in the same turn. The
  // held-back 3 and this pickup's 1 make 4 of kValuable, with 2 of the trash. MonstersDefeated is
  // 1: one pickup held trash, whatever its quantity.
  ASSERT_TRUE(rig.Pickup(run, 2, {{kValuable, "1"}, {kTrashByRow, "2"}}));
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_EQ(rig.State().Session.Ledger.Phase, TrackingPhase::Running);
  EXPECT_EQ(rig.State().Session.Ledger.Loot, (std::map<uint32_t, uint64_t>{{kTrashByRow, 2}, {kValuable, 4}}));
  EXPECT_EQ(rig.State().Session.Metadata.MonstersDefeated, "1");
  EXPECT_EQ(rig.State().Capture.Detail, "Matching trash loot confirmed. Tracking resumed.");
  EXPECT_EQ(rig.State().Capture.LastSequence, 2u);
}

TEST(WorkerLoopTests, BufferLimitFailsTheRunAndCountsNothing) {
  LoopRig rig;
  const std::string run = RecoveringRun(rig);
  ASSERT_TRUE(rig.Pickup(run, 1, {{kValuable, "3"}}));
  // Leaves 100 bytes of room without filling the buffer by hand. The next pickup is charged more
  // than that, small as it is, and is refused.
  rig.State().Recovery->BufferedBytes = CaptureRecovery::kMaxBufferedBytes - 100;
  const auto refused = rig.Pickup(run, 2, {{kValuable, "1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Logic::CommandError{"RecoveryBuffer",
                                                  "Recovery loot buffer limit reached. Press Start to continue."}));
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_EQ(rig.State().Session.Ledger.Phase, TrackingPhase::Paused);
  // The 3 held back by the first pickup is lost with the recovery, not counted on the way out.
  EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
  EXPECT_TRUE(rig.State().Capture.FailureFlag);
}

TEST(WorkerLoopTests, ManualRecoveryEndsWhenCaptureIsBack) {
  LoopRig rig;
  // Done before the run starts, so the recovery is a manual one from its beginning.
  rig.State().Session.Metadata.SpotId.reset();  // No spot: nothing can prove continuity.
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  rig.IdleAt(kStartTime + 7'001);
  // The turn at 7'001 made the first restart, and its run id is the one the gate now admits. Being
  // ready is enough to end a manual recovery, but the session then waits for the user to resume
  // it.
  ASSERT_TRUE(rig.Deliver(rig.Starts().at(0).RunId, CaptureProtocol::ReadyEvent{}));
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_TRUE(rig.State().AwaitingResume);
}

TEST(WorkerLoopTests, PauseRetiresTheAdmittedRun) {
  LoopRig rig;
  const std::string run = rig.Hunting();
  EXPECT_TRUE(rig.Gate().IsCaptureRunAdmitted(run));
  ASSERT_TRUE(rig.Command(R::Pause{}));
  // The run is shut out at the gate by the command itself, before any later turn, so events of the
  // old capture can't slip in after the pause.
  EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted(run));
  rig.IdleAt(kStartTime + 10);
  EXPECT_EQ(rig.State().Capture.Stage, CaptureRun::CaptureStage::Stopped);
}

TEST(WorkerLoopTests, StaleRunRequestIsCancelled) {
  LoopRig rig;
  rig.SetClock(kStartTime);
  ASSERT_TRUE(rig.Command(R::Start{}));
  rig.Gate().WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "earlier"; });
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<Logic::Expected<CaptureRun::CaptureRunIdentity>>();
  rig.Gate().Retire();  // Generation 1: a request made at generation 0 is stale.
  // Admitted again after Retire, so that its absence below is the work of the refused request and
  // not of Retire.
  rig.Gate().WithLock([](WorkerGate::GateRecord& gate) { gate.AdmittedRun = "earlier"; });
  // The 0 is the generation the request was made at; the gate stands at 1, so the answer is an
  // error and no run is opened.
  rig.Run(M::CaptureRunRequest{0, true, std::move(reply_to)});
  EXPECT_EQ(reply.TryReceive()->error(), (Logic::CommandError{"CaptureCancelled", "Capture startup was invalidated."}));
  EXPECT_FALSE(rig.Gate().IsCaptureRunAdmitted("earlier"));
  EXPECT_EQ(rig.OpenRun().size(), 36u);  // At the current generation it succeeds.
}

TEST(WorkerLoopTests, EventOfAnotherRunIsIgnoredWithoutPublishing) {
  LoopRig rig;
  rig.Hunting();
  rig.Published().Clear();
  // The sender gets a success, not an error: a late event of an old capture is harmless to it, and
  // a stop meant for another run must not stop this one.
  EXPECT_TRUE(rig.Deliver("other-run", CaptureProtocol::StoppedEvent{}));
  EXPECT_TRUE(rig.Published().Published().empty());
}

TEST(WorkerLoopTests, RunningSessionIsPublishedOnceASecond) {
  LoopRig rig;
  rig.Hunting();
  rig.Published().Clear();
  rig.IdleAt(kStartTime + 500);
  EXPECT_TRUE(rig.Published().Published().empty());
  // Time alone brings this snapshot; nothing in the session was changed by an event or a command.
  rig.IdleAt(kStartTime + 1'000);
  EXPECT_EQ(rig.Published().Published().size(), 1u);
}

}  // namespace
}  // namespace Tracking::WorkerLoop

namespace Tracking::WorkerLoop {
namespace {

TEST(WorkerLoopTests, LearnedItemNameIsAddedOnceAndRepublished) {
  LoopRig rig;
  const struct {
    uint32_t Item;
    const char* Name;
    bool Added;
  } cases[] = {{424242, "Ancient Relic", true}, {424242, "Other Name", false}, {0, "Zero", false},
               {424243, "", false}, {424244, "12345", false}};
  // The rows share one rig and their order matters: the second is refused because the first has
  // already named that item. The rest are refused for item 0, an empty name and a name made of
  // digits alone.
  for (const auto& row : cases) {
    rig.Published().Clear();
    auto [reply_to, reply] = Platform::Channels::MakeOneShot<bool>();
    rig.Run(M::ItemNamesChanged{row.Item, row.Name, std::move(reply_to)});
    EXPECT_EQ(reply.TryReceive(), std::optional<bool>(row.Added)) << row.Name;
    // A refused name answers false and publishes nothing, so listeners aren't sent a snapshot
    // without news.
    EXPECT_EQ(rig.Published().Published().size(), row.Added ? 1u : 0u) << row.Name;
  }
  EXPECT_EQ(rig.State().ItemNames.Names.at(424242).Name, "Ancient Relic");
}

TEST(WorkerLoopTests, PriceUpdatesOfAnotherRegionChangeNothing) {
  LoopRig rig;
  rig.Published().Clear();
  auto [market_to, market] = Platform::Channels::MakeOneShot<Logic::Expected<bool>>();
  rig.Run(M::MarketPricesChanged{"EU", std::move(market_to)});
  // A known region other than the session's is no error: the call succeeds and its value says that
  // nothing was applied.
  EXPECT_EQ(market.TryReceive()->value(), false);
  auto [buff_to, buff] = Platform::Channels::MakeOneShot<Logic::Expected<bool>>();
  rig.Run(M::BuffPricesChanged{"NA", std::move(buff_to)});
  EXPECT_EQ(buff.TryReceive()->value(), true);  // No cache folder: nothing to apply.
  auto [bad_to, bad] = Platform::Channels::MakeOneShot<Logic::Expected<bool>>();
  rig.Run(M::MarketPricesChanged{"XX", std::move(bad_to)});
  // An unknown region is an error, unlike the EU case above. None of the three messages publishes
  // a snapshot.
  EXPECT_EQ(bad.TryReceive()->error(), (Logic::CommandError{"MarketData", "Invalid market region."}));
  EXPECT_TRUE(rig.Published().Published().empty());
}

}  // namespace
}  // namespace Tracking::WorkerLoop
