// Hud: the overlay snapshot copies the shared members of the tracker snapshot.

#include "Tracking/Source/Pages/Hud.hpp"

#include <gtest/gtest.h>

namespace {

using Tracking::SnapshotRecords::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

// KnownProfit and ProfitPerHour differ, so swapping them in the copy would show. ProfileName and
// KnownGross are set as well, but the tests read neither from the overlay. Loot stays empty until
// ChoosesTheLootRows fills it.
TrackingSnapshot Sample() {
  TrackingSnapshot snapshot;
  snapshot.Revision = "41";
  snapshot.Phase = TrackingPhase::Recovering;
  snapshot.Recovery = Tracking::PageRecords::RecoverySnapshot{120, "Capture heartbeat lost.", true};
  snapshot.Activity = "grinding";
  snapshot.ZoneName = "Quarry";
  snapshot.ElapsedMilliseconds = "60000";
  snapshot.KnownProfit = "-1500";
  snapshot.ProfitPerHour = "-90000";
  snapshot.ProfitComplete = true;
  snapshot.Trend.SilverPerHour = "12";
  snapshot.Trend.Points.push_back({"60000", "12"});
  snapshot.Config.Window.HudOpacity = 55;
  snapshot.Config.Window.HudMonitor = "DP-1";
  snapshot.Config.ProfileName = "Not copied";
  snapshot.KnownGross = "1";
  return snapshot;
}

TEST(Hud, CopiesTheSharedMembers) {
  const TrackingSnapshot snapshot = Sample();
  const auto hud = Tracking::Hud::BuildHudSnapshot(snapshot);
  EXPECT_EQ(hud.Revision, "41");
  EXPECT_EQ(hud.Phase, TrackingPhase::Recovering);
  EXPECT_EQ(hud.Recovery, snapshot.Recovery);
  EXPECT_EQ(hud.Activity, "grinding");
  EXPECT_EQ(hud.ZoneName, "Quarry");
  EXPECT_EQ(hud.ElapsedMilliseconds, "60000");
  EXPECT_EQ(hud.KnownProfit, "-1500");
  EXPECT_EQ(hud.ProfitPerHour, "-90000");
  EXPECT_TRUE(hud.ProfitComplete);
  EXPECT_EQ(hud.Trend, snapshot.Trend);
  // Sample adds no loot, and an empty list gives an empty list rather than a blank lead row.
  EXPECT_TRUE(hud.Loot.empty());
  EXPECT_EQ(hud.Config.Window, snapshot.Config.Window);
}

TEST(Hud, ChoosesTheLootRows) {
  TrackingSnapshot snapshot = Sample();
  // Gathering makes the row with the largest Gross the lead, so no trash row is needed here.
  snapshot.Activity = "gathering";
  for (uint32_t id = 1; id <= 10; ++id) {
    Tracking::PageRecords::LootRow row;
    row.ItemId = id;
    row.Quantity = "1";
    row.Gross = std::to_string(id);
    snapshot.Loot.push_back(row);
  }
  const auto hud = Tracking::Hud::BuildHudSnapshot(snapshot);
  // Ten rows are cut to a lead and seven others: item 10 leads, 9 down to 3 follow, and items 2
  // and 1 drop out. The size is asserted first because front and back need a list that is not
  // empty.
  ASSERT_EQ(hud.Loot.size(), 8u);
  EXPECT_EQ(hud.Loot.front().ItemId, 10u);
  EXPECT_EQ(hud.Loot.back().ItemId, 3u);
}

}  // namespace
