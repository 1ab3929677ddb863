#pragma once
// Commands: the one entry through which a page request reaches the tracking
// state: the revision guard, the Close preamble, dispatch, and the
// copy-edit-commit cycle (valuation gate, checkpoint rule, traits) of every
// request that changes the session. A refused request leaves the session
// and the archive exactly as they were. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Pages/Requests.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace Platform::Runtime {
class Clock;
}

namespace Tracking::Commands {

// Applies `request` at `now` (worker-clock milliseconds) and replies with a
// fresh snapshot or the error. The clock's calendar time stamps a session's
// first Start.
Logic::Expected<SnapshotRecords::TrackingSnapshot> ApplyCommandRequest(State::TrackingState& state,
                                                                      Requests::CommandRequest request,
                                                                      uint64_t now,
                                                                      const Platform::Runtime::Clock& clock);

// "3/7/2025, 9:05:02 PM": month, day and 12-hour hour unpadded, local time.
std::string FormatDateLabel(std::chrono::system_clock::time_point time);

}  // namespace Tracking::Commands
