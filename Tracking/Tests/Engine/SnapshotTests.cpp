// Snapshot: the numbers, the recovery view, the status texts and the
// revision of the full tracker snapshot.

#include "Tracking/Source/Engine/Snapshot.hpp"

#include "Tracking/Source/Pages/Hud.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Engine/Rows.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Tracking::StateFixtures;
using Tracking::Snapshot::BuildTrackingSnapshot;
using Tracking::SnapshotRecords::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

// A failed build is reported as a test failure and yields an empty snapshot, so the caller runs on
// and its own checks fail too. The state is not const: a successful build raises its revision and
// may add to its trend and graph, so two calls in a row are not equivalent.
TrackingSnapshot Build(Tracking::State::TrackingState& state, uint64_t now = 0) {
  auto snapshot = BuildTrackingSnapshot(state, now);
  EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error().Message);
  return snapshot ? *snapshot : TrackingSnapshot{};
}

TEST(Snapshot, NewSession) {
  auto state = FixtureState();
  const TrackingSnapshot snapshot = Build(state);
  EXPECT_EQ(snapshot.KnownGross, "0");
  EXPECT_EQ(snapshot.KnownNet, "0");
  EXPECT_EQ(snapshot.KnownBuffCost, "0");
  EXPECT_EQ(snapshot.KnownProfit, "0");
  EXPECT_EQ(snapshot.ElapsedMilliseconds, "0");
  EXPECT_EQ(snapshot.KnownBuffHourlyCost, "0");
  EXPECT_TRUE(snapshot.Loot.empty());
  EXPECT_TRUE(snapshot.SelectedBuffIds.empty());
  EXPECT_EQ(snapshot.Phase, TrackingPhase::Idle);
  EXPECT_EQ(snapshot.Recovery, std::nullopt);
  EXPECT_EQ(snapshot.MonsterCountSource, "Monster detection unavailable");
  EXPECT_EQ(snapshot.AutoSpotStatus, "Manual spot selection.");
  EXPECT_EQ(snapshot.Activity, "grinding");
  EXPECT_EQ(snapshot.SessionId, state.Session.Metadata.Id);
  EXPECT_EQ(snapshot.Revision, "1");
  // With no elapsed time there is nothing to divide by, so the rate is absent, not "0".
  EXPECT_EQ(snapshot.ProfitPerHour, std::nullopt);
  EXPECT_EQ(snapshot.AssetStatus, "Using bundled item names and on-demand icons.");
  EXPECT_EQ(snapshot.Config.Region, "NA");
}

struct NumbersCase {
  const char* Name;
  std::vector<std::pair<uint32_t, std::pair<uint64_t, uint64_t>>> Loot;  // Item, quantity, price.
  std::vector<Logic::BuffCosts::SelectedBuff> Buffs;
  uint64_t Elapsed;
  std::string Gross, Net, BuffCost, Profit;
  // An empty optional means that no rate is shown, which differs from a rate of "0". The trend
  // rates are absent without loot, while the hourly profit still exists then.
  std::optional<std::string> ProfitPerHour, SilverPerHour, TrashPerHour, SessionTrashPerHour;
  std::string HourlyBuffCost;
};

class SnapshotNumbers : public testing::TestWithParam<NumbersCase> {};

TEST_P(SnapshotNumbers, Totals) {
  const NumbersCase& c = GetParam();
  auto state = FixtureState();
  for (const auto& [item, line] : c.Loot) AddLoot(state, item, line.first, line.second);
  state.Session.SelectedBuffs = c.Buffs;
  SetElapsed(state, c.Elapsed);
  const TrackingSnapshot snapshot = Build(state);
  EXPECT_EQ(snapshot.KnownGross, c.Gross);
  EXPECT_EQ(snapshot.KnownNet, c.Net);
  EXPECT_EQ(snapshot.KnownBuffCost, c.BuffCost);
  EXPECT_EQ(snapshot.KnownProfit, c.Profit);
  EXPECT_EQ(snapshot.ProfitPerHour, c.ProfitPerHour);
  EXPECT_EQ(snapshot.Trend.SilverPerHour, c.SilverPerHour);
  EXPECT_EQ(snapshot.Trend.TrashPerHour, c.TrashPerHour);
  EXPECT_EQ(snapshot.Trend.SessionTrashPerHour, c.SessionTrashPerHour);
  EXPECT_EQ(snapshot.KnownBuffHourlyCost, c.HourlyBuffCost);
  EXPECT_EQ(snapshot.Phase, TrackingPhase::Paused);
  EXPECT_EQ(snapshot.Loot.size(), c.Loot.size());
}

// Net is rounded down for each loot line before adding. In the third case 3, 4 and 100 silver at
// 65 % give 1 + 2 + 65 = 68, whereas 65 % of the total 107 would give 69. Its trash rate counts 3
// + 4 = 7 items in one hour, as the row of the third item denies that it is trash. In the second
// case 65 - 1,000 = -935 over half an hour doubles to -1,870, so amounts must keep their sign. The
// last case has costs but no loot.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotNumbers,
    testing::Values(
        // 10 trash x 100 and 2 x 5,000 at 65 % net; one buff of 1,000 per 30 minutes.
        NumbersCase{"TaxedLootWithBuff",
                    {{kTrashByRow, {10, 100}}, {kValuable, {2, 5000}}},
                    {Buff("food", 1000, 1'800'000)},
                    1'800'000, "11000", "7150", "1000", "6150",
                    "12300", "12300", "20", "20", "2000"},
        NumbersCase{"BuffCostAboveNetIsALoss",
                    {{kValuable, {1, 100}}},
                    {Buff("food", 1000, 1'800'000)},
                    1'800'000, "100", "65", "1000", "-935",
                    "-1870", "-1870", "0", "0", "2000"},
        NumbersCase{"TrashKindCountsButTextFlagFallsBack",
                    {{kTrashByKind, {3, 1}}, {kTextTrashFlag, {4, 1}}, {kRowSaysNotTrash, {100, 1}}},
                    {},
                    3'600'000, "107", "68", "0", "68",
                    "68", "68", "7", "7", "0"},
        NumbersCase{"NoLootNoRecentRates", {}, {Buff("food", 1000, 1'800'000)}, 1'800'000,
                    "0", "0", "1000", "-1000", "-2000", std::nullopt, std::nullopt, std::nullopt, "2000"}),
    [](const testing::TestParamInfo<NumbersCase>& info) { return info.param.Name; });

struct RecoveryCase {
  const char* Name;
  uint64_t Now;
  uint16_t Remaining;
};

class RecoveryView : public testing::TestWithParam<RecoveryCase> {};

// The remaining time is rounded up to whole seconds, held at 120 and never below 0. One
// millisecond before the deadline still shows 1, and 120,500 ms would round up to 121 but shows
// 120. Past the deadline the unsigned difference must not wrap, so 1,000,500 gives 0.
TEST_P(RecoveryView, RemainingSeconds) {
  auto state = FixtureState();
  Tracking::Recovery::RecoveryContext recovery;
  recovery.Reason = "Capture heartbeat lost.";
  recovery.Deadline = 1'000'000;
  recovery.ExpectedItems = {kTrashByRow};
  // A non-empty list here is what keeps ManualResume false; the test without trash items below
  // gets true.
  recovery.TrashItems = {kTrashByRow};
  state.Recovery = recovery;
  const TrackingSnapshot snapshot = Build(state, GetParam().Now);
  EXPECT_EQ(snapshot.Phase, TrackingPhase::Recovering);
  ASSERT_TRUE(snapshot.Recovery.has_value());
  EXPECT_EQ(snapshot.Recovery->RemainingSeconds, GetParam().Remaining);
  EXPECT_EQ(snapshot.Recovery->Reason, "Capture heartbeat lost.");
  EXPECT_FALSE(snapshot.Recovery->ManualResume);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryView,
                         testing::Values(RecoveryCase{"FullWindow", 1'000'000 - 120'500, 120},
                                         RecoveryCase{"OneMillisecondLeft", 999'999, 1},
                                         RecoveryCase{"AtTheDeadline", 1'000'000, 0},
                                         RecoveryCase{"Passed", 1'000'500, 0},
                                         RecoveryCase{"FarAhead", 0, 120}),
                         [](const testing::TestParamInfo<RecoveryCase>& info) { return info.param.Name; });

TEST(Snapshot, RecoveryWithoutTrashItemsWaitsForStart) {
  auto state = FixtureState();
  state.Recovery = Tracking::Recovery::RecoveryContext{};
  state.Recovery->ExpectedItems = {kValuable};
  EXPECT_TRUE(Build(state).Recovery->ManualResume);
}

TEST(Snapshot, CaptureDetail) {
  auto state = FixtureState();
  state.Capture.Detail = "Capture stopped.";
  EXPECT_EQ(Build(state).CaptureDetail, "Capture stopped.");
  // The flag takes precedence over the stored detail, which this test leaves in place.
  state.AwaitingResume = true;
  EXPECT_EQ(Build(state).CaptureDetail, "Capture ready. Press Start to continue this activity.");
}

TEST(Snapshot, RevisionRisesByOnePerSnapshot) {
  auto state = FixtureState();
  EXPECT_EQ(Build(state).Revision, "1");
  EXPECT_EQ(Build(state).Revision, "2");
  // The counter lives in the state and the snapshot carries the value after the increase, so a
  // state at 0 yields "1" first.
  EXPECT_EQ(state.SnapshotRevision, 2u);
}

// The revision is raised after the trend and the graph have been updated. At the largest 64-bit
// value the build fails and the counter stays put instead of wrapping to 0, but the trend key and
// the new graph point at 60,000 ms remain. A failed build is therefore not free of side effects.
TEST(Snapshot, RevisionOverflowKeepsTheTrendAndGraphChanges) {
  auto state = FixtureState();
  AddLoot(state, kValuable, 1, 100);
  SetElapsed(state, 60'000);
  state.SnapshotRevision = std::numeric_limits<uint64_t>::max();
  const auto result = BuildTrackingSnapshot(state, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Logic::NewCommandError("OperationFailed", "Snapshot revision overflow."));
  EXPECT_EQ(state.SnapshotRevision, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(state.Trend.Key, state.Session.Metadata.Id);
  ASSERT_EQ(state.Session.Metadata.SilverPerHourGraph.size(), 1u);
  EXPECT_EQ(state.Session.Metadata.SilverPerHourGraph[0].ElapsedMilliseconds, "60000");
}

TEST(Snapshot, ValuationFailureChangesNothing) {
  auto state = FixtureState();
  // Written straight into the ledger because AddLoot would also store a baseline. Valuation then
  // fails before the trend and the revision are touched, unlike the overflow above, which comes
  // after the trend.
  state.Session.Ledger.Loot[kValuable] = 1;  // No baseline: the report does not check.
  SetElapsed(state, 60'000);
  const auto result = BuildTrackingSnapshot(state, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Logic::NewCommandError("OperationFailed", "InvalidReport"));
  EXPECT_EQ(state.SnapshotRevision, 0u);
  EXPECT_TRUE(state.Trend.Key.empty());
}

TEST(Snapshot, FullGraphKeeps240PointsAndTakesTheNewest) {
  auto state = FixtureState();
  AddLoot(state, kValuable, 1, 100);
  SetElapsed(state, 1'800'000);
  auto& graph = state.Session.Metadata.SilverPerHourGraph;
  for (uint64_t i = 1; i <= 240; ++i) graph.push_back({std::to_string(i * 1000), "1"});
  // Called for its effect on the state; the reference taken above sees the change. The graph
  // starts full with points from 1,000 to 240,000 ms, so adding the one at 1,800,000 pushes out
  // the oldest and leaves 2,000 at the front.
  Build(state);
  ASSERT_EQ(graph.size(), 240u);
  EXPECT_EQ(graph.front().ElapsedMilliseconds, "2000");
  EXPECT_EQ(graph.back().ElapsedMilliseconds, "1800000");
}

TEST(Snapshot, RowsAndHudShareTheSnapshot) {
  auto state = FixtureState();
  AddLoot(state, kTrashByRow, 5, 10);
  AddLoot(state, kValuable, 1, 900);
  state.ItemNames.Names[kValuable] = {"Gem", "gem.png"};
  SetElapsed(state, 1000);
  const TrackingSnapshot snapshot = Build(state);
  ASSERT_EQ(snapshot.Loot.size(), 2u);
  EXPECT_TRUE(snapshot.Loot[0].Trash);
  EXPECT_EQ(snapshot.Loot[0].Name, std::nullopt);
  // Item 11 has no entry in the name table, so its name stays absent while its icon key is derived
  // from the id. Item 12 has an entry, whose icon key wins over a derived one.
  EXPECT_EQ(snapshot.Loot[0].IconKey, Tracking::IconKeys::DeriveItemIconKey(kTrashByRow));
  EXPECT_EQ(snapshot.Loot[1].Name, "Gem");
  EXPECT_EQ(snapshot.Loot[1].IconKey, "gem.png");
  EXPECT_EQ(snapshot.Loot[1].Gross, "900");
  EXPECT_EQ(snapshot.Loot[1].Net, "585");
  EXPECT_EQ(snapshot.Loot[1].MarketPrice, "900");
  // The HUD is built from the finished snapshot, not from the state, so it carries the same
  // revision and does not raise the counter.
  const auto hud = Tracking::Hud::BuildHudSnapshot(snapshot);
  EXPECT_EQ(hud.Revision, snapshot.Revision);
  ASSERT_EQ(hud.Loot.size(), 2u);
  EXPECT_EQ(hud.Loot[0].ItemId, kTrashByRow);
}

struct TrashCase {
  const char* Name;
  uint32_t Item;
  bool Trash;
};

class TrashRule : public testing::TestWithParam<TrashCase> {};

TEST_P(TrashRule, IsTrashItem) {
  EXPECT_EQ(Tracking::Catalogue::IsTrashItem(FixtureCatalogue(), GetParam().Item), GetParam().Trash);
}

// A true or false in the market row decides first, so item 13 is not trash despite its tooltip
// kind 17. Without a row, or with a flag that is text such as "yes", the tooltip kind decides. An
// item with neither, such as 12, is not trash.
INSTANTIATE_TEST_SUITE_P(Cases, TrashRule,
                         testing::Values(TrashCase{"RowTrue", kTrashByRow, true},
                                         TrashCase{"Unknown", kValuable, false},
                                         TrashCase{"RowFalseBeatsKind", kRowSaysNotTrash, false},
                                         TrashCase{"KindWithoutRow", kTrashByKind, true},
                                         TrashCase{"TextFlagFallsBackToKind", kTextTrashFlag, true}),
                         [](const testing::TestParamInfo<TrashCase>& info) { return info.param.Name; });

}  // namespace
