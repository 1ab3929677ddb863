#pragma once
// PreferenceCommands: the requests that write or re-read the preferences:
// Configure, SetHudPosition, RetryStorage, and the capture adapter and
// ExitLag changes of the capture link. A write is refused, not attempted,
// while the preferences file is unusable. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Tracking::PreferenceCommands {

// Saves the config over the current preferences (adapter, ExitLag and
// legacy evidence kept), then follows a new region and checkpoints when the
// session is persistent.
Logic::Expected<void> SavePreferencesWithCheckpoint(State::TrackingState& state, const Config::TrackingConfig& config,
                                                    uint64_t now);

Logic::Expected<SnapshotRecords::TrackingSnapshot> Configure(State::TrackingState& state,
                                                             const Config::TrackingConfig& config, uint64_t now);
// Only while the HUD is placed by hand and being dragged; else nothing changes.
Logic::Expected<SnapshotRecords::TrackingSnapshot> SetHudPosition(State::TrackingState& state, int32_t x, int32_t y,
                                                                  const std::optional<std::string>& monitor,
                                                                  uint64_t now);
// Re-reads both stores (writes nothing) and replies with the snapshot.
Logic::Expected<SnapshotRecords::TrackingSnapshot> RetryStorage(State::TrackingState& state, uint64_t now);

std::optional<std::string> ReadSelectedCaptureAdapter(const State::TrackingState& state);
Logic::Expected<std::optional<std::string>> ChangeCaptureAdapter(State::TrackingState& state,
                                                                 std::optional<std::string> adapter);
Logic::Expected<bool> ChangeExitLag(State::TrackingState& state, bool enabled);

}  // namespace Tracking::PreferenceCommands
