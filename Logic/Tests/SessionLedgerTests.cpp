// SessionLedger: loot lines in every phase, the session clock and reports.

#include "Logic/Source/SessionLedger.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Logic::SessionLedger;
using Logic::BuffCosts::SelectedBuff;
using Logic::LootValues::LootLine;
using Logic::ValuationSnapshots::ValuationSnapshot;
using ValuationTestSupport::Baseline;
using ValuationTestSupport::kMaxU64;

// Drives a LootLedger through its phases and checks loot edits, clock arithmetic, frozen reports
// and the way back from a report to a ledger. Times are plain millisecond arguments, so the tests
// choose every clock reading and never wait. RunningLedger supplies a ledger whose clock started
// at a known moment, which loot additions need. Several tests copy the ledger before a refused
// call and compare it afterwards, because a failure must leave it untouched. PricedSnapshot and
// ValidReport are the shared valid inputs that the report tests then break one fault at a time.
LootLedger RunningLedger(std::uint64_t since = 1'000) {
  LootLedger ledger;
  StartSessionClock(ledger, since);
  return ledger;
}

TEST(SessionLedger, AddingLootNeedsARunningSession) {
  struct Case {
    const char* name;
    TrackingPhase phase;
    std::uint32_t item;
    std::uint64_t quantity;
    LootLedgerError error;
  };
  // The row with item 0 and quantity 0 in a paused ledger fixes the order of the checks: the phase
  // is tested before the arguments, so it reports NotRunning and not InvalidItemId.
  const Case cases[] = {
      {"paused", TrackingPhase::Paused, 5, 1, LootLedgerError::NotRunning},
      {"idle", TrackingPhase::Idle, 5, 1, LootLedgerError::NotRunning},
      {"recovering", TrackingPhase::Recovering, 5, 1, LootLedgerError::NotRunning},
      {"phase before item", TrackingPhase::Paused, 0, 0, LootLedgerError::NotRunning},
      {"item 0", TrackingPhase::Running, 0, 1, LootLedgerError::InvalidItemId},
      {"quantity 0", TrackingPhase::Running, 5, 0, LootLedgerError::InvalidQuantity},
  };
  for (const Case& c : cases) {
    // The phase is set directly, without StartSessionClock, so the running rows have no start
    // time. They must still get as far as the argument checks.
    LootLedger ledger{.Phase = c.phase};
    const auto added = AddLootQuantity(ledger, c.item, c.quantity);
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error(), c.error) << c.name;
    EXPECT_TRUE(ledger.Loot.empty()) << c.name;
  }
  LootLedger ledger = RunningLedger();
  ASSERT_TRUE(AddLootQuantity(ledger, 5, 2));
  ASSERT_TRUE(AddLootQuantity(ledger, 5, 3));
  // Adding to an item that is already listed accumulates: 2 and then 3 make 5.
  EXPECT_EQ(ledger.Loot.at(5), 5u);
}

TEST(SessionLedger, QuantityOverflowKeepsTheOldQuantity) {
  LootLedger ledger = RunningLedger();
  ASSERT_TRUE(AddLootQuantity(ledger, 9, kMaxU64));
  // One more would wrap the 64-bit quantity round to 0. The call must refuse and keep the old
  // quantity.
  EXPECT_EQ(AddLootQuantity(ledger, 9, 1).error(), LootLedgerError::QuantityOverflow);
  EXPECT_EQ(ledger.Loot.at(9), kMaxU64);
}

TEST(SessionLedger, ItemLimitRefusesOnlyNewItems) {
  LootLedger ledger = RunningLedger();
  // Fills the ledger with ids 1 up to the limit. The checks below need 4'096 to be among these ids
  // and 5'000 to be outside them, so a new limit means new ids here.
  for (std::uint32_t id = 1; id <= kMaxLedgerItems; ++id) ASSERT_TRUE(AddLootQuantity(ledger, id, 1));
  EXPECT_EQ(AddLootQuantity(ledger, 5'000, 1).error(), LootLedgerError::ItemLimitReached);
  // The ledger is full, yet a known item can still grow because it takes no new place.
  ASSERT_TRUE(AddLootQuantity(ledger, 4'096, 1));
  EXPECT_EQ(ledger.Loot.at(4'096), 2u);
  EXPECT_EQ(ledger.Loot.size(), kMaxLedgerItems);
}

TEST(SessionLedger, EditsWorkInEveryPhase) {
  LootLedger ledger = RunningLedger();
  // Item 3 goes in before item 1, so the listing below also shows that items come out in order of
  // id.
  ASSERT_TRUE(AddLootQuantity(ledger, 3, 1));
  ASSERT_TRUE(AddLootQuantity(ledger, 1, 1));
  ASSERT_TRUE(PauseSessionClock(ledger, 2'000));
  // An update replaces the quantity instead of adding to it: item 3 goes from 1 to 40 while the
  // ledger is paused.
  ASSERT_TRUE(UpdateLootQuantity(ledger, 3, 40));
  EXPECT_EQ(UpdateLootQuantity(ledger, 0, 1).error(), LootLedgerError::InvalidItemId);
  EXPECT_EQ(UpdateLootQuantity(ledger, 3, 0).error(), LootLedgerError::InvalidQuantity);
  EXPECT_EQ(UpdateLootQuantity(ledger, 2, 1).error(), LootLedgerError::UnknownItem);
  // Removing item 0 reports UnknownItem, whereas updating item 0 reports InvalidItemId.
  EXPECT_EQ(RemoveLootItem(ledger, 0).error(), LootLedgerError::UnknownItem);
  EXPECT_EQ(RemoveLootItem(ledger, 2).error(), LootLedgerError::UnknownItem);
  EXPECT_EQ(ListLootItems(ledger), (std::vector<LootLine>{{1, 1}, {3, 40}}));
  ASSERT_TRUE(RemoveLootItem(ledger, 1));
  EXPECT_EQ(ListLootItems(ledger), (std::vector<LootLine>{{3, 40}}));
}

TEST(SessionLedger, ClockFoldsRunningStretches) {
  LootLedger ledger;
  StartSessionClock(ledger, 1'000'000);
  // Pausing folds the stretch into the elapsed time, 1'060'000 - 1'000'000 = 60'000, and clears
  // the start time.
  ASSERT_TRUE(PauseSessionClock(ledger, 1'060'000));
  EXPECT_EQ(ledger.ElapsedMilliseconds, 60'000u);
  EXPECT_EQ(ledger.Phase, TrackingPhase::Paused);
  EXPECT_EQ(ledger.RunningSince, std::nullopt);
  StartSessionClock(ledger, 2'000'000);
  StartSessionClock(ledger, 2'000'400);  // Already running: keeps its start.
  EXPECT_EQ(ledger.RunningSince, 2'000'000u);
  // The reading adds the open stretch to the folded one: 60'000 + (2'000'500 - 2'000'000) =
  // 60'500.
  EXPECT_EQ(*ReadSessionClock(ledger, 2'000'500), 60'500u);

  const LootLedger before = ledger;
  // The pause comes 1 ms before the start of the stretch. It is refused, because the unsigned
  // difference would wrap to a huge duration.
  EXPECT_EQ(PauseSessionClock(ledger, 1'999'999).error(), LootLedgerError::ClockMovedBackwards);
  EXPECT_EQ(ledger, before);

  // The elapsed time is already at its maximum, so the single millisecond from 1 to 2 cannot be
  // added.
  LootLedger long_running{.RunningSince = 1, .ElapsedMilliseconds = kMaxU64,
                          .Phase = TrackingPhase::Running};
  const LootLedger long_before = long_running;
  EXPECT_EQ(PauseSessionClock(long_running, 2).error(), LootLedgerError::TimeOverflow);
  EXPECT_EQ(long_running, long_before);
  EXPECT_TRUE(PauseSessionClock(long_running, 1));  // A stretch of 0 still fits.
}

TEST(SessionLedger, PausingAStoppedLedgerChangesNothing) {
  for (const TrackingPhase phase : {TrackingPhase::Idle, TrackingPhase::Paused,
                                    TrackingPhase::Recovering}) {
    LootLedger ledger{.ElapsedMilliseconds = 70, .Phase = phase};
    const LootLedger before = ledger;
    // A time of 0 is accepted because a stopped ledger has no open stretch to measure it against.
    EXPECT_TRUE(PauseSessionClock(ledger, 0));
    EXPECT_EQ(ledger, before);
  }
  LootLedger unstarted{.Phase = TrackingPhase::Running};  // Running without a start time.
  ASSERT_TRUE(PauseSessionClock(unstarted, 500));
  // Without a start time there is no stretch to fold, so the pause succeeds and adds nothing.
  EXPECT_EQ(unstarted.ElapsedMilliseconds, 0u);
}

ValuationSnapshot PricedSnapshot() {
  ValuationSnapshot snapshot;
  // Items 2 and 9 must stay without a baseline: the tests below use them as the items a report has
  // to refuse.
  for (std::uint32_t id : {1u, 3u, 7u}) snapshot.ItemBaselines.emplace(id, Baseline(id, 10 * id));
  return snapshot;
}

TEST(SessionLedger, SnapshotFreezesTheSession) {
  LootLedger ledger = RunningLedger(1'000);
  ASSERT_TRUE(AddLootQuantity(ledger, 7, 2));
  ASSERT_TRUE(AddLootQuantity(ledger, 1, 5));
  // The earlier stretch is set by hand. The report at 1'600 must then show 400 + (1'600 - 1'000) =
  // 1'000 ms.
  ledger.ElapsedMilliseconds = 400;
  const std::vector<SelectedBuff> buffs = {{.BuffId = "b", .CostPerUse = 9, .DurationMilliseconds = 10}};
  const auto report = SnapshotSessionValuation(ledger, 1'600, PricedSnapshot(), buffs);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->ElapsedTime, 1'000u);
  EXPECT_EQ(report->Loot, (std::vector<LootLine>{{1, 5}, {7, 2}}));
  EXPECT_EQ(report->SelectedBuffs, buffs);
  EXPECT_EQ(report->Valuation, PricedSnapshot());
  // Taking a report does not stop the session. The ledger goes on running from the same start.
  EXPECT_EQ(ledger.Phase, TrackingPhase::Running);
  EXPECT_EQ(SnapshotSessionValuation(ledger, 999, PricedSnapshot(), buffs).error(),
            LootLedgerError::ClockMovedBackwards);

  // The pause folds the 600 ms, so the elapsed time is now a fixed 1'000 and the loop below gets
  // it for the earliest and the latest time alike.
  ASSERT_TRUE(PauseSessionClock(ledger, 1'600));
  for (const std::uint64_t now : {std::uint64_t{0}, kMaxU64}) {
    EXPECT_EQ(SnapshotSessionValuation(ledger, now, PricedSnapshot(), buffs)->ElapsedTime, 1'000u);
  }
  ASSERT_TRUE(UpdateLootQuantity(ledger, 1, 5));
  // The item goes straight into the map, since AddLootQuantity would refuse it in a paused ledger.
  ledger.Loot.emplace(2, 1);  // No baseline for item 2.
  EXPECT_EQ(SnapshotSessionValuation(ledger, 0, PricedSnapshot(), buffs).error(),
            LootLedgerError::InvalidReport);
}

// The loot lists item 7 before item 1 on purpose: a report is valid in either order, and
// PreparedReportIsAPausedLedger shows the order being restored.
ValuationReport ValidReport() {
  return ValuationReport{.Loot = {{7, 2}, {1, 5}},
                         .SelectedBuffs = {{.BuffId = "b", .CostPerUse = 1, .DurationMilliseconds = 1}},
                         .Valuation = PricedSnapshot(),
                         .ElapsedTime = 3'000};
}

TEST(SessionLedger, ReportCheck) {
  struct Case {
    const char* name;
    ValuationReport report;
    bool valid;
  };
  ValuationReport missing_baseline = ValidReport();
  missing_baseline.Loot.push_back({2, 1});
  ValuationReport too_many_buffs = ValidReport();
  for (int index = 0; index < 257; ++index) {
    too_many_buffs.SelectedBuffs.push_back({.BuffId = "x" + std::to_string(index)});
  }
  // The loop added 257 buffs to the one already there. Dropping the first leaves exactly 257, all
  // with different ids, so the count is what gets refused.
  too_many_buffs.SelectedBuffs.erase(too_many_buffs.SelectedBuffs.begin());
  ValuationReport bad_snapshot = ValidReport();
  // Item 9 gets a price override but has no baseline in PricedSnapshot.
  bad_snapshot.Valuation.PriceOverrides.emplace(9, 1);
  ValuationReport repeated_item = ValidReport();
  repeated_item.Loot.push_back({7, 1});
  ValuationReport cost_too_large = ValidReport();
  // One such buff costs (2^64 - 1)^2 over the longest session, which still fits below 2^128. Two
  // together do not.
  cost_too_large.SelectedBuffs = {{.BuffId = "a", .CostPerUse = kMaxU64, .DurationMilliseconds = 1},
                                  {.BuffId = "b", .CostPerUse = kMaxU64, .DurationMilliseconds = 1}};
  cost_too_large.ElapsedTime = kMaxU64;
  ValuationReport negative_profit = ValidReport();
  // At one use per millisecond, 3'000 ms cost 3'000'000'000, far more than the loot brings. A loss
  // is still a valid report.
  negative_profit.SelectedBuffs[0].CostPerUse = 1'000'000;
  ValuationReport no_duration = ValidReport();
  no_duration.SelectedBuffs[0].DurationMilliseconds.reset();  // Stored sessions stay valid.
  const Case cases[] = {
      {"valid", ValidReport(), true},
      {"item without baseline", missing_baseline, false},
      {"257 buffs", too_many_buffs, false},
      {"override without baseline", bad_snapshot, false},
      {"repeated item", repeated_item, false},
      {"cost past 128 bits", cost_too_large, false},
      {"negative profit", negative_profit, true},
      {"selected buff without duration", no_duration, true},
      {"empty", ValuationReport{}, true},
  };
  for (const Case& c : cases) {
    const auto checked = CheckValuationReport(c.report);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(checked.error(), LootLedgerError::InvalidReport) << c.name;
    }
    // Preparing must accept and refuse the same reports as the check, so a report that passes one
    // cannot fail in the other.
    const auto prepared = PrepareValuationReport(c.report);
    EXPECT_EQ(prepared.has_value(), c.valid) << c.name;
  }
}

TEST(SessionLedger, PreparedReportIsAPausedLedger) {
  const auto ledger = PrepareValuationReport(ValidReport());
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->Phase, TrackingPhase::Paused);
  EXPECT_EQ(ledger->RunningSince, std::nullopt);
  EXPECT_EQ(ledger->ElapsedMilliseconds, 3'000u);
  EXPECT_EQ(ListLootItems(*ledger), (std::vector<LootLine>{{1, 5}, {7, 2}}));
}

TEST(SessionLedger, NamesOfPhasesAndErrors) {
  const char* names[] = {"Idle", "Running", "Paused", "Recovering"};
  // The casts rely on the phases having the values 0 to 3 in the order of the names above. A
  // reordered enumeration fails here.
  for (std::uint8_t value = 0; value < 4; ++value) {
    EXPECT_EQ(TrackingPhaseName(static_cast<TrackingPhase>(value)), names[value]);
    EXPECT_EQ(ParseTrackingPhase(names[value]), static_cast<TrackingPhase>(value));
  }
  // Parsing is case-sensitive, so a lower-case name is no phase.
  EXPECT_EQ(ParseTrackingPhase("running"), std::nullopt);
  EXPECT_EQ(DisplayText(LootLedgerError::ClockMovedBackwards), "ClockMovedBackwards");
  EXPECT_EQ(DisplayText(LootLedgerError::InvalidReport), "InvalidReport");
  EXPECT_EQ(DisplayText(LootLedgerError::NotRunning), "NotRunning");
}

}  // namespace
