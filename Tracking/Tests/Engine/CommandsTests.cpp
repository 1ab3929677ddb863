// CommandsTests: the request frame, session control, edits, spot, buff and
// history requests, and the preference requests, on small fixture states.

#include "Tracking/Source/Engine/Commands.hpp"

#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Engine/PreferenceCommands.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace Tracking::Commands {
namespace {

namespace R = Requests;
using Logic::CommandError;
using Logic::SessionLedger::TrackingPhase;
using StateFixtures::kTrashByRow;
using StateFixtures::kValuable;

// 2025-03-07T21:05:02Z.
const Platform::Runtime::FakeClock kFixedTime(Platform::Runtime::SteadyTime(),
                                              std::chrono::system_clock::time_point(std::chrono::seconds(1741381502)));

// Gives each test its own temp folder and state. Time comes from two sources: `now`, in
// milliseconds, is chosen by the test and drives the elapsed time, while kFixedTime supplies the
// wall clock, so written stamps can be compared as exact text.
class CommandsTests : public ::testing::Test {
 protected:
  Logic::Expected<SnapshotRecords::TrackingSnapshot> Apply(R::CommandRequest request, uint64_t now) {
    return ApplyCommandRequest(state_, std::move(request), now, kFixedTime);
  }
  bool SessionsFileExists() const { return std::filesystem::exists(folder_ / "sessions.qxdata"); }

  // Must stay declared before state_: members are initialised in declaration order, and state_
  // reads this folder's path.
  Platform::TestFolder::TestFolder folder_;
  State::TrackingState state_ = StateFixtures::FixtureState(folder_.Path());
};

// The running spans are 3'000 - 1'000 = 2'000 and 10'500 - 10'000 = 500, together 2500; the 7'000
// spent paused do not count. The second Start resumes the same session and keeps its stamp.
TEST_F(CommandsTests, StartPauseStartAccumulatesAndKeepsTheFirstStamp) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  const auto started_at = state_.Session.Metadata.StartedAt;
  ASSERT_TRUE(started_at);
  EXPECT_EQ(*started_at, "2025-03-07T21:05:02+00:00");
  ASSERT_TRUE(Apply(R::Pause{}, 3'000));
  ASSERT_TRUE(Apply(R::Start{}, 10'000));
  const auto snapshot = Apply(R::Pause{}, 10'500);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->ElapsedMilliseconds, "2500");
  EXPECT_EQ(state_.Session.Metadata.StartedAt, started_at);
  EXPECT_EQ(snapshot->Phase, TrackingPhase::Paused);
}

// Pausing with nothing running is accepted and answered with a snapshot, not an error, but it must
// not mark the session as changed.
TEST_F(CommandsTests, PauseWhileIdleChangesNothingAndWritesNothing) {
  const auto snapshot = Apply(R::Pause{}, 1'000);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->Phase, TrackingPhase::Idle);
  EXPECT_FALSE(state_.Session.Dirty);
  EXPECT_FALSE(SessionsFileExists());
}

// Records are matched by session id, so a second Save updates the first record and the history
// stays at one entry.
TEST_F(CommandsTests, SaveFilesTheSessionOnceAndReplacesItLater) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  ASSERT_TRUE(Apply(R::Save{}, 2'000));
  ASSERT_EQ(state_.Archive.History.size(), 1u);
  EXPECT_FALSE(state_.Session.Dirty);
  ASSERT_TRUE(Apply(R::Save{}, 3'000));
  ASSERT_EQ(state_.Archive.History.size(), 1u);
  EXPECT_EQ(state_.Archive.History[0].Metadata.Id, state_.Session.Metadata.Id);
  // 3'000 - 1'000: the record took the later time, and the first Save did not stop the clock.
  EXPECT_EQ(state_.Archive.History[0].Report.ElapsedTime, 2'000u);
  EXPECT_TRUE(SessionsFileExists());
}

// Without a Start there is nothing to file, so the request succeeds and the archive file is not
// even created.
TEST_F(CommandsTests, SaveOfANeverStartedSessionWritesNothing) {
  ASSERT_TRUE(Apply(R::Save{}, 1'000));
  EXPECT_TRUE(state_.Archive.History.empty());
  EXPECT_FALSE(SessionsFileExists());
}

// Close pauses the session and writes the archive whether or not the session is filed;
// AutoSaveOnExit decides only whether a history record is added as well.
TEST_F(CommandsTests, CloseAlwaysWritesTheCheckpointAndFilesWhenAsked) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  ASSERT_TRUE(Apply(R::Close{}, 2'000));
  EXPECT_TRUE(SessionsFileExists());
  EXPECT_TRUE(state_.Archive.History.empty());
  EXPECT_EQ(state_.Session.Ledger.Phase, TrackingPhase::Paused);
  state_.Preferences.AutoSaveOnExit = true;
  ASSERT_TRUE(Apply(R::Start{}, 3'000));
  ASSERT_TRUE(Apply(R::Close{}, 4'000));
  EXPECT_EQ(state_.Archive.History.size(), 1u);
}

// The stored error blocks the checkpoint and comes back as the message. Since the write failed,
// the session is not left paused as after a successful Close, but capture is stopped all the same.
TEST_F(CommandsTests, FailingCheckpointOnCloseKeepsTheSessionRunning) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  state_.SessionStorageError = "Broken.";
  const auto closed = Apply(R::Close{}, 2'000);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), (CommandError{"StorageBlocked", "Broken."}));
  EXPECT_EQ(state_.Session.Ledger.Phase, TrackingPhase::Running);
  EXPECT_EQ(state_.Capture.Stage, CaptureRun::CaptureStage::Stopped);
}

TEST_F(CommandsTests, ResetWithAutomaticDetection) {
  state_.Session.Selection.AutoSpotEnabled = true;
  // Set beforehand so that the reset has a spot to clear.
  state_.Session.Metadata.SpotId = "quarry";
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  const std::string old_id = state_.Session.Metadata.Id;
  const auto snapshot = Apply(R::Reset{}, 2'000);
  ASSERT_TRUE(snapshot);
  EXPECT_NE(snapshot->SessionId, old_id);
  EXPECT_FALSE(state_.Session.Metadata.SpotId);
  EXPECT_EQ(snapshot->ZoneName, "Auto");
  EXPECT_EQ(snapshot->AutoSpotStatus, "Waiting for recognized trash loot.");
  EXPECT_EQ(snapshot->Phase, TrackingPhase::Idle);
}

// The next snapshot revision would wrap from the largest value to 0, so the request is refused
// with an error before that can happen.
TEST_F(CommandsTests, RevisionOverflowRefusesEverything) {
  state_.SnapshotRevision = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(Apply(R::Close{}, 1'000).error(), (CommandError{"OperationFailed", "Snapshot revision overflow."}));
}

// The rows run one after another on the same state, with nothing restored between them, and each
// must leave it as it was. They separate text that is no valid number ("007", "x") from a readable
// number that is not allowed ("0"), and both from unknown items, spots, sessions and buffs.
TEST_F(CommandsTests, RefusedEditsLeaveTheSessionAsItWas) {
  StateFixtures::AddLoot(state_, kValuable, 5, 100);
  // Gives the rows an override to lose: EditLoot without a price clears it, so a refused edit that
  // got halfway would show in Valuation.
  state_.Session.Valuation.PriceOverrides[kValuable] = 70;
  // Has to be copied after the loot and the override are in place, as it is what every row is
  // compared with.
  const Session::ActiveSession before = state_.Session;
  const uint64_t revision = state_.SnapshotRevision;
  const struct {
    R::CommandRequest Request;
    CommandError Error;
  } cases[] = {
      {R::SetLootQuantity{kValuable, "0"}, {"OperationFailed", "InvalidQuantity"}},
      {R::SetLootQuantity{kValuable, "007"},
       {"InvalidDecimal", "Use an unsigned whole number without leading zeros."}},
      {R::SetLootQuantity{99, "1"}, {"OperationFailed", "UnknownItem"}},
      {R::EditLoot{kValuable, std::nullopt, "x"},
       {"InvalidDecimal", "Use an unsigned whole number without leading zeros."}},
      {R::Pickup{}, {"DevelopmentDisabled", "Synthetic pickups are unavailable in release."}},
      {R::DevelopmentLoot{}, {"DevelopmentDisabled", "Development loot is unavailable in this build."}},
      {R::SelectSpot{"nowhere"}, {"UnknownSpot", "Unknown spot."}},
      {R::LoadHistory{"missing", true}, {"UnknownSession", "Unknown saved session."}},
      {R::DeleteHistory{"missing"}, {"UnknownSession", "Unknown saved session."}},
      {R::SetSelectedBuffs{{"a", "a"}}, {"ReferenceData", "Invalid selected buff list."}},
      {R::SetSelectedBuffs{{"unknown"}}, {"ReferenceData", "Unknown selected buff."}},
  };
  for (const auto& row : cases) {
    const auto result = Apply(row.Request, 1'000);
    ASSERT_FALSE(result) << Requests::ActionName(Requests::KindOf(row.Request));
    EXPECT_EQ(result.error(), row.Error);
    EXPECT_EQ(state_.Session.Ledger, before.Ledger);
    EXPECT_EQ(state_.Session.Valuation, before.Valuation);
    EXPECT_EQ(state_.Session.Metadata, before.Metadata);
    EXPECT_EQ(state_.Session.Dirty, before.Dirty);
    EXPECT_EQ(state_.SnapshotRevision, revision);
  }
}

// Follows one item through its edits. EditLoot sets quantity and price together, so leaving out
// the price means no override, not an unchanged one: 70 is cleared, then 90 is set. Removing the
// item takes its override along.
TEST_F(CommandsTests, LootEditsAndOverrides) {
  StateFixtures::AddLoot(state_, kValuable, 5, 100);
  state_.Session.Valuation.PriceOverrides[kValuable] = 70;
  ASSERT_TRUE(Apply(R::EditLoot{kValuable, "6", std::nullopt}, 1'000));
  EXPECT_EQ(state_.Session.Ledger.Loot.at(kValuable), 6u);
  EXPECT_FALSE(state_.Session.Valuation.PriceOverrides.contains(kValuable));
  ASSERT_TRUE(Apply(R::EditLoot{kValuable, "6", "90"}, 1'000));
  EXPECT_EQ(state_.Session.Valuation.PriceOverrides.at(kValuable), 90u);
  ASSERT_TRUE(Apply(R::SetLootQuantity{kValuable, std::nullopt}, 1'000));
  EXPECT_FALSE(state_.Session.Ledger.Loot.contains(kValuable));
  EXPECT_FALSE(state_.Session.Valuation.PriceOverrides.contains(kValuable));
  EXPECT_TRUE(state_.Session.Valuation.ItemBaselines.contains(kValuable));  // The baseline stays.
  // The baseline that stayed behind does not make the item known again; EditLoot needs it in the
  // loot.
  EXPECT_EQ(Apply(R::EditLoot{kValuable, "1", std::nullopt}, 1'000).error(), (CommandError{"OperationFailed", "UnknownItem"}));
}

// The edited count covers the automatic one without replacing it, so a request without a number
// uncovers the 12 again, and the source label follows.
TEST_F(CommandsTests, MonsterCountOverrideAndBack) {
  state_.Session.Metadata.MonsterCounter = Logic::TextChecks::MonsterCounterRecord{.AutoCount = "12"};
  auto snapshot = Apply(R::SetMonsterCount{"40"}, 1'000);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->MonstersDefeated, "40");
  EXPECT_EQ(snapshot->MonsterCountSource, "Edited");
  snapshot = Apply(R::SetMonsterCount{}, 1'000);
  EXPECT_EQ(snapshot->MonstersDefeated, "12");
  EXPECT_EQ(snapshot->MonsterCountSource, "Trash pickups");
}

TEST_F(CommandsTests, SpotRequestsWhileRunning) {
  PageRecords::SpotEntry meadow;
  meadow.Id = "meadow";
  meadow.Name = "Meadow";
  meadow.Activity = "gathering";
  // Added to the catalogue so that the refusal below is about the running session and not about an
  // unknown id.
  state_.Catalogue.Spots.push_back(meadow);
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  EXPECT_EQ(Apply(R::SelectSpot{"meadow"}, 1'000).error(),
            (CommandError{"PauseRequired", "Pause before changing the activity or spot."}));
  EXPECT_EQ(Apply(R::SetAutoSpotDetection{true}, 1'000).error(),
            (CommandError{"PauseRequired", "Pause before changing spot selection mode."}));
  // Running does not forbid every spot change: "quarry" is accepted under the same conditions that
  // refused "meadow".
  const auto selected = Apply(R::SelectSpot{"quarry"}, 1'000);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->ZoneName, "Quarry");
  EXPECT_TRUE(SessionsFileExists());  // Always checkpointed.
}

// The saved session ran from 1'000 to 2'000. After the reset a new one is running unsaved, so
// loading needs the flag that agrees to replace it. The loaded session comes back paused at 1000,
// untouched by the time passed since.
TEST_F(CommandsTests, LoadHistoryNeedsConsentForUnsavedWork) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  ASSERT_TRUE(Apply(R::Save{}, 2'000));
  // Kept now because Reset gives the session a new id.
  const std::string saved = state_.Session.Metadata.Id;
  ASSERT_TRUE(Apply(R::Reset{}, 3'000));
  ASSERT_TRUE(Apply(R::Start{}, 4'000));
  EXPECT_EQ(Apply(R::LoadHistory{saved, false}, 5'000).error(),
            (CommandError{"ReplaceCurrentRequired",
                          "Save the current session or explicitly replace it before loading history."}));
  const auto loaded = Apply(R::LoadHistory{saved, true}, 5'000);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->SessionId, saved);
  EXPECT_EQ(loaded->Phase, TrackingPhase::Paused);
  EXPECT_EQ(loaded->ElapsedMilliseconds, "1000");
  ASSERT_TRUE(Apply(R::DeleteHistory{saved}, 6'000));
  EXPECT_TRUE(state_.Archive.History.empty());
}

TEST_F(CommandsTests, AdapterChangeNeedsAPause) {
  ASSERT_TRUE(Apply(R::Start{}, 1'000));
  EXPECT_EQ(PreferenceCommands::ChangeCaptureAdapter(state_, "eth0").error(),
            (CommandError{"PauseRequired", "Pause before changing the capture adapter."}));
  ASSERT_TRUE(Apply(R::Pause{}, 2'000));
  const auto changed = PreferenceCommands::ChangeCaptureAdapter(state_, "eth0");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, std::optional<std::string>("eth0"));
  // One step from 0: the refused change before the pause did not count.
  EXPECT_EQ(state_.PreferencesRevision, 1u);
  EXPECT_EQ(state_.Capture.Stage, CaptureRun::CaptureStage::Stopped);
}

// A position sent outside a drag is answered as a success but ignored, and the preference revision
// stays 0. It is stored once the HUD is both "custom" and being dragged.
TEST_F(CommandsTests, HudPositionOnlyWhileDraggingACustomHud) {
  ASSERT_TRUE(Apply(R::SetHudPosition{10, 20, std::nullopt}, 1'000));
  EXPECT_EQ(state_.PreferencesRevision, 0u);
  state_.Preferences.HudPosition = "custom";
  state_.Preferences.HudDragging = true;
  state_.Preferences.HudMonitor = "DP-1";
  ASSERT_TRUE(Apply(R::SetHudPosition{10, 20, std::nullopt}, 1'000));
  EXPECT_EQ(state_.Preferences.HudX, 10);
  // The request names no monitor, which clears the stored "DP-1" instead of keeping it.
  EXPECT_FALSE(state_.Preferences.HudMonitor);
  EXPECT_EQ(state_.PreferencesRevision, 1u);
}

// The temp folder holds neither file, and a missing file counts as readable storage, so both old
// errors go.
TEST_F(CommandsTests, RetryStorageWithBothFilesMissingClearsTheErrors) {
  state_.SessionStorageError = "old";
  state_.PreferenceStorageError = "old";
  const auto snapshot = Apply(R::RetryStorage{}, 1'000);
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->SessionStorageError);
  EXPECT_FALSE(snapshot->PreferenceStorageError);
}

TEST(DateLabelTests, UnpaddedTwelveHourForm) {
  // The label is in local time, so the zone must be fixed, and tzset called, before the first
  // label is made; otherwise the result would depend on the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatDateLabel(kFixedTime.WallNow()), "3/7/2025, 9:05:02 PM");
  // Midnight is hour 0 and has to read 12 AM, not 0.
  EXPECT_EQ(FormatDateLabel(std::chrono::system_clock::time_point(std::chrono::seconds(1741305600))),
            "3/7/2025, 12:00:00 AM");
}

}  // namespace
}  // namespace Tracking::Commands
