// Hud: the compact snapshot of the overlay.

#include "Tracking/Source/Pages/Hud.hpp"

#include "Tracking/Source/Pages/HudRows.hpp"

namespace Tracking::Hud {

// Derives the overlay's snapshot member by member and leaves the loot choice to HudRows. Handing
// over LootNumbers lets the rows be ranked without reading their decimal texts again, as long as
// the numbers pair with the rows; Activity decides how the lead row is picked.
SnapshotRecords::HudSnapshot BuildHudSnapshot(const SnapshotRecords::TrackingSnapshot& snapshot) {
  return SnapshotRecords::HudSnapshot{
      .Revision = snapshot.Revision,
      .Phase = snapshot.Phase,
      .Recovery = snapshot.Recovery,
      .Activity = snapshot.Activity,
      .ZoneName = snapshot.ZoneName,
      .ElapsedMilliseconds = snapshot.ElapsedMilliseconds,
      .KnownProfit = snapshot.KnownProfit,
      .ProfitPerHour = snapshot.ProfitPerHour,
      .ProfitComplete = snapshot.ProfitComplete,
      .Trend = snapshot.Trend,
      .Loot = HudRows::ChooseHudLootRows(snapshot.Loot, snapshot.LootNumbers, snapshot.Activity),
      .Config = SnapshotRecords::HudConfig{snapshot.Config.Window},
  };
}

}  // namespace Tracking::Hud
