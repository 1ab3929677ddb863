#pragma once
// CaptureRecovery: a lost capture is restarted on a schedule for at most
// 120 s while the session waits paused; loot of the selected spot is held
// back and replayed once a pickup holds the spot's trash. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Capture/Recovery.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Tracking::CaptureRecovery {

inline constexpr uint64_t kMaxBufferedPickups = 8'192;
inline constexpr uint64_t kMaxBufferedBytes = 1'048'576;
inline constexpr size_t kMaxBufferedItems = 512;
inline constexpr uint64_t kBufferedPickupOverhead = 64;

// Opens a recovery (pausing the session) or advances the open one; with
// `restart` the next capture restart is scheduled.
Logic::Expected<void> BeginCaptureRecovery(State::TrackingState& state, std::string_view reason, bool restart,
                                           uint64_t now);

// True when the recovery can prove continuity (expected and trash items known).
bool CanMatch(const Recovery::RecoveryContext& recovery);

enum class Watch { Continue, Ended };
// The first step of the tick: abandons a recovery that no longer belongs to
// the session, or ends it at its deadline.
Watch WatchRecovery(State::TrackingState& state, uint64_t now);

// The tick, then, when a restart is due: a new run for the same session with
// the selected adapter, or the recovery ends without one.
std::optional<CaptureRun::CaptureStartRequest> TickRecoveryRetry(State::TrackingState& state, uint64_t now);

// A new pickup during a recovery: held back, replayed, or dropped.
Logic::Expected<std::optional<SnapshotRecords::TrackingSnapshot>> ApplyRecoveryPickup(
    State::TrackingState& state, std::string_view run_id, uint64_t sequence,
    const CaptureProtocol::PickupEvent& pickup, uint64_t now);

// Holds the expected entries back; true when one of them is trash. Any error
// leaves the context as it was.
Logic::Expected<bool> BufferRecoveryLoot(Recovery::RecoveryContext& recovery, std::string_view run_id,
                                         uint64_t sequence, CaptureProtocol::PickupBoundary boundary,
                                         std::span<const CaptureProtocol::PickupEntry> entries);

}  // namespace Tracking::CaptureRecovery
