// WorkerLoopRecoveryTests: capture recoveries walked through the worker loop
// with a fake clock: the detail each kind of recovery shows, a recovery given
// up when the session's spot moves under it, and held-back loot the recovery
// refuses.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Tracking/Tests/Worker/LoopRig.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::WorkerLoop {
namespace {

using namespace Testing;
using CaptureProtocol::PickupEntry;
using Logic::CommandError;
using SnapshotRecords::TrackingPhase;
using StateFixtures::kTextTrashFlag;
using StateFixtures::kTrashByRow;
using StateFixtures::kValuable;

// Used twice over: the expected details below put it in front of their second sentence, and the
// snapshot's own Recovery->Reason must equal it alone, without that sentence.
constexpr std::string_view kHealthReason = "Productive game connection changed.";

TEST(WorkerLoopRecoveryTests, TheDetailSaysWhetherTheRecoveryCanResumeByItself) {
  const std::string matching = std::string(kHealthReason) + " Waiting for matching trash loot to resume.";
  const std::string manual = std::string(kHealthReason) + " Restoring capture; press Start when ready.";
  // The first row is the one that can resume by itself. The others take away one condition apiece:
  // a spot, a spot found in the catalogue, the grinding activity, or trash among the spot's items.
  // Detail and Manual must agree, since the text tells the user whether to wait or to press Start.
  const struct {
    const char* Name;
    std::function<void(State::TrackingState&)> Prepare;
    std::string Detail;
    bool Manual;
  } cases[] = {
      {"a grinding spot with trash items", [](State::TrackingState&) {}, matching, false},
      {"no spot", [](State::TrackingState& state) { state.Session.Metadata.SpotId.reset(); }, manual, true},
      {"a spot the catalogue does not know",
       [](State::TrackingState& state) { state.Session.Metadata.SpotId = "elsewhere"; }, manual, true},
      {"a gathering session",
       [](State::TrackingState& state) { state.Session.Metadata.Activity = ArchiveRecords::ActivityType::Gathering; },
       manual, true},
      {"a spot without trash items",
       [](State::TrackingState& state) { state.Catalogue.Spots[0].ItemKeys = {"12:0"}; }, manual, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    // Runs before Hunting, so the session is already in this shape when the run starts and the
    // recovery is judged by it from the outset.
    row.Prepare(rig.State());
    const std::string run = rig.Hunting();
    // Leaves the list empty, so the snapshot read with back() below must come from the health
    // event and not from the start of the run.
    rig.Published().Clear();
    ASSERT_TRUE(rig.Health(run, "1", "0"));
    ASSERT_TRUE(rig.State().Recovery);
    EXPECT_EQ(rig.State().Capture.Detail, row.Detail);
    const M::TrackingSnapshot shown = rig.Published().Published().back();
    EXPECT_EQ(shown.Phase, TrackingPhase::Recovering);
    EXPECT_EQ(shown.CaptureDetail, row.Detail);
    ASSERT_TRUE(shown.Recovery);
    EXPECT_EQ(shown.Recovery->ManualResume, row.Manual);
    EXPECT_EQ(shown.Recovery->Reason, kHealthReason);
  }
}

TEST(WorkerLoopRecoveryTests, AFailureReplacesTheDetailWithItsOwnMessage) {
  LoopRig rig;
  rig.Hunting();
  // One millisecond past the 6'000 ms of silence that a ready capture is allowed.
  rig.IdleAt(kStartTime + 6'001);
  ASSERT_TRUE(rig.State().Recovery);
  EXPECT_EQ(rig.State().Recovery->Reason, "Capture heartbeat lost.");
  // The bare message, with neither the waiting nor the manual sentence after it, although this is
  // the same default session that gets the waiting sentence after a health event.
  EXPECT_EQ(rig.State().Capture.Detail, "Capture heartbeat lost.");
  EXPECT_EQ(rig.Published().Published().back().CaptureDetail, "Capture heartbeat lost.");
}

// The session detects its spot by itself; a loot edit during a recovery
// moves it to another spot, so the recovery no longer belongs to the session.
TEST(WorkerLoopRecoveryTests, ARecoveryIsGivenUpWhenTheSpotChanges) {
  LoopRig rig;
  // A second candidate for the automatic choice of spot, added before the run starts so the
  // pickups below are weighed against both spots.
  rig.State().Catalogue.Spots.push_back(GrindingSpot("mine", "Mine", {"15:0"}));
  Spot::SetAutoSpotMode(rig.State().Session.Selection, true);
  const std::string run = rig.Hunting();
  ASSERT_TRUE(rig.Pickup(run, 1, {{kTrashByRow, "1"}}));
  ASSERT_TRUE(rig.Pickup(run, 2, {{kTextTrashFlag, "1"}}));  // A tie: the spot stays.
  ASSERT_EQ(rig.State().Session.Metadata.SpotId, "quarry");
  rig.IdleAt(kStartTime + 6'001);
  ASSERT_TRUE(rig.State().Recovery);
  // Read once the recovery is under way, so the difference of one checked below belongs to giving
  // it up and not to beginning it.
  const uint64_t generation = rig.State().RecoveryGeneration;
  rig.Published().Clear();

  // A user's edit, not a capture event: it raises the quantity from 1 to 5, which breaks the tie
  // of 1 against 1 and moves the session to the other spot in the same turn.
  ASSERT_TRUE(rig.Command(R::SetLootQuantity{kTextTrashFlag, "5"}));

  EXPECT_EQ(rig.State().Session.Metadata.SpotId, "mine");
  EXPECT_FALSE(rig.State().Recovery);
  EXPECT_EQ(rig.State().RecoveryGeneration, generation + 1);
  // Giving up is an orderly stop rather than a failure. The capture ends Stopped with no Failure,
  // no time of a last event remains, and the session doesn't wait to be resumed. A timeout or a
  // refused pickup, by contrast, leaves a Failure behind.
  EXPECT_EQ(rig.State().Capture.Stage, CaptureRun::CaptureStage::Stopped);
  EXPECT_FALSE(rig.State().Capture.Failure);
  EXPECT_FALSE(rig.State().LastCaptureEventAt);
  EXPECT_FALSE(rig.State().AwaitingResume);
  const M::TrackingSnapshot shown = rig.Published().Published().back();
  EXPECT_EQ(shown.Phase, TrackingPhase::Paused);
  EXPECT_EQ(shown.CaptureDetail, "Capture stopped.");
  EXPECT_FALSE(shown.Recovery);
  // Given up, it restarts nothing.
  rig.IdleAt(kStartTime + 30'000);
  // The first restart would have been due 1'000 ms after the loss, at 7'001, so a turn at 30'000
  // would have made it. The list isn't cleared in this test, so it covers the earlier turns too.
  EXPECT_TRUE(rig.Starts().empty());
}

// Fills the selected spot with `count` more expected items that are not
// trash (ids from 1'000).
void AddExpectedItems(State::TrackingState& state, uint32_t count) {
  // With count 600 the ids run from 1'000 to 1'599, which covers the highest id used below, 1'512.
  // Without these keys the pickups would be dropped as no item of the spot and the buffer would
  // not fill.
  for (uint32_t i = 0; i < count; ++i) state.Catalogue.Spots[0].ItemKeys.push_back(std::to_string(1'000 + i) + ":0");
}

// Consecutive ids with quantity 1, so Entries(1'384, 127) ends at 1'510 and the next free id is
// 1'511.
std::vector<PickupEntry> Entries(uint32_t first, uint32_t count) {
  std::vector<PickupEntry> entries;
  for (uint32_t i = 0; i < count; ++i) entries.push_back({first + i, "1"});
  return entries;
}

TEST(WorkerLoopRecoveryTests, HeldBackLootTheRecoveryRefusesEndsItAndCountsNothing) {
  // The first row holds the largest 64-bit value, so adding 1 can't be represented. In the second,
  // 128 + 128 + 128 + 127 makes 511 different items; the refused pickup brings two more, and the
  // second of them is the 513th.
  const struct {
    const char* Name;
    std::vector<std::vector<PickupEntry>> Held;  // Accepted first, one pickup each.
    std::vector<PickupEntry> Refused;
    CommandError Error;
  } cases[] = {
      {"a held-back quantity past the largest",
       {{{kValuable, "18446744073709551615"}}},
       {{kValuable, "1"}},
       {"RecoveryQuantity", "Recovery quantity limit reached. Press Start to continue."}},
      {"a 513th held-back item",
       {Entries(1'000, 128), Entries(1'128, 128), Entries(1'256, 128), Entries(1'384, 127)},
       {{1'511, "1"}, {1'512, "1"}},
       {"RecoveryBuffer", "Recovery loot buffer limit reached. Press Start to continue."}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    LoopRig rig;
    AddExpectedItems(rig.State(), 600);
    const std::string run = RecoveringRun(rig);
    // Stays at the last accepted number: 1 after the first row's pickup, 4 after the second's.
    uint64_t sequence = 0;
    for (const auto& held : row.Held) ASSERT_TRUE(rig.Pickup(run, ++sequence, held));
    ASSERT_TRUE(rig.State().Recovery);
    // Counts pickups, not items: the second row holds 511 items in 4 pickups.
    ASSERT_EQ(rig.State().Recovery->BufferedCount, row.Held.size());
    // A copy, because the refusal changes the live session and the whole of it is compared with
    // this state afterwards.
    const Session::ActiveSession before = rig.State().Session;
    const uint64_t at = rig.ClockMs() + 100;
    rig.SetClock(at);
    rig.Published().Clear();

    const M::CaptureAcknowledgement refused = rig.Pickup(run, sequence + 1, row.Refused);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.Error);
    EXPECT_FALSE(rig.State().Recovery);
    EXPECT_EQ(rig.State().Capture.Failure, row.Error);
    EXPECT_TRUE(rig.State().Capture.FailureFlag);
    // The refused pickup carried sequence + 1, yet the last accepted number stands.
    EXPECT_EQ(rig.State().Capture.LastSequence, sequence);
    EXPECT_EQ(rig.State().Session, FailedFrom(before, at, rig.State().Session));
    EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
    const M::TrackingSnapshot shown = rig.Published().Published().back();
    EXPECT_EQ(shown.Phase, TrackingPhase::Paused);
    EXPECT_TRUE(shown.Loot.empty());
    // Nothing held back comes back later either.
    rig.IdleAt(at + 130'000);
    // By now the 120'000 ms that a recovery may last are over as well, so neither a resume nor a
    // timeout brings the held-back loot into the ledger.
    EXPECT_TRUE(rig.State().Session.Ledger.Loot.empty());
  }
}

}  // namespace
}  // namespace Tracking::WorkerLoop
