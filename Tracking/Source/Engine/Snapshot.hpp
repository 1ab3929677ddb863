#pragma once
// Snapshot: turns the tracking state into the `TrackingSnapshot` every tracker
// window shows: the session valued at the moment of the call, its profit and
// consumable cost, the rate trend and graph moved on, the snapshot numbered
// and every status text gathered. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <string_view>

namespace Tracking::Snapshot {

inline constexpr std::string_view kCaptureReadyDetail = "Capture ready. Press Start to continue this activity.";
inline constexpr uint64_t kHourMilliseconds = 3'600'000;

// Builds the snapshot at `now` (worker-clock milliseconds). Side effects: the
// trend moves on, the session's graph may gain a point and the snapshot
// revision rises by one. A valuation failure changes nothing; the trend and
// graph changes stay when the revision is exhausted ("Snapshot revision
// overflow.", revision unchanged) or the hourly buff cost fails afterwards.
Logic::Expected<SnapshotRecords::TrackingSnapshot> BuildTrackingSnapshot(State::TrackingState& state,
                                                                        uint64_t now);

// Gives the rows of a snapshot no longer needed (once published) back to the
// state, so the next snapshot takes them instead of building them again.
// Only the snapshot built last gives anything back.
void ReturnRows(State::TrackingState& state, SnapshotRecords::TrackingSnapshot&& snapshot);

// What the snapshot shows of a recovery at `now`: seconds to the deadline
// rounded up (0 once passed, at most 120) and whether it waits for Start.
PageRecords::RecoverySnapshot ViewRecovery(const Recovery::RecoveryContext& recovery, uint64_t now);

}  // namespace Tracking::Snapshot
