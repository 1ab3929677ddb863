#pragma once
// Hud: derives the HUD overlay's snapshot from the full tracker snapshot.
// Pure; any thread (the publisher and the read_hud reply both call it).

#include "Tracking/Source/Pages/SnapshotRecords.hpp"

namespace Tracking::Hud {

// Copies the shared members, the window preferences, and the HUD's choice of
// at most 8 loot rows. Cannot fail.
SnapshotRecords::HudSnapshot BuildHudSnapshot(const SnapshotRecords::TrackingSnapshot& snapshot);

}  // namespace Tracking::Hud
