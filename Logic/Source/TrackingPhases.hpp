#pragma once
// TrackingPhases: the tracker's phase and its names, shared by the session
// ledger, the snapshots the windows receive and the page that reads them back.
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Logic::TrackingPhases {

// The tracker's phase, in this order. Idle, Running and Paused are stored with
// the ledger; Recovering is set by the tracking engine during a capture recovery.
enum class TrackingPhase : std::uint8_t {
  Idle = 0,
  Running = 1,
  Paused = 2,
  Recovering = 3,
};

// Loot is being tracked: running, or recovering a lost capture run.
constexpr bool IsTracking(TrackingPhase phase) {
  return phase == TrackingPhase::Running || phase == TrackingPhase::Recovering;
}

// "Idle", "Running", "Paused", "Recovering", and the exact inverse.
std::string_view TrackingPhaseName(TrackingPhase phase);
std::optional<TrackingPhase> ParseTrackingPhase(std::string_view name);

}  // namespace Logic::TrackingPhases
