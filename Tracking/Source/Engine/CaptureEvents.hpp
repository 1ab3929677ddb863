#pragma once
// CaptureEvents: the tracking state's side of a capture run: opening a run,
// applying each envelope the capture link delivers for it, the heartbeat
// watch, and turning every failure into a recovery or a recorded failure
// that pauses the session. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tracking::CaptureEvents {

inline constexpr uint64_t kStartingSilenceMilliseconds = 8'000;
inline constexpr uint64_t kRunningSilenceMilliseconds = 6'000;

// What applying an envelope gives: a snapshot when the state changed,
// nothing when it did not (another run's envelope, a repeat), or the error
// (the run has then been failed).
using EnvelopeOutcome = Logic::Expected<std::optional<SnapshotRecords::TrackingSnapshot>>;

// Needs a running, usable session: else "CaptureUnavailable". Issues a new
// run id for the session.
Logic::Expected<CaptureRun::CaptureRunIdentity> OpenCaptureRun(State::TrackingState& state, bool live, uint64_t now);

EnvelopeOutcome ApplyCaptureEnvelope(State::TrackingState& state, const CaptureProtocol::CaptureEnvelope& envelope,
                                     uint64_t now);

// Nothing unless `run_id` is the current run of the current session; else a
// recovery when one may be tried, or the recorded failure; the session is
// paused either way.
void HandleCaptureFailure(State::TrackingState& state, std::string_view run_id, const Logic::CommandError& error,
                          bool permanent, uint64_t now);

// The recovery watch and the heartbeat watch; true when something changed.
bool TickTracking(State::TrackingState& state, uint64_t now);

// Stops the run, drops any recovery; the session clock is not touched.
void EndCaptureRun(State::TrackingState& state);

bool IsCurrentCaptureRun(const State::TrackingState& state, std::string_view run_id);

// The worker forgets a retired run: EndCaptureRun when it is the current run.
void ForgetRetiredCaptureRun(State::TrackingState& state, std::string_view run_id);

// The close-out: the run ends whatever it is, then the session pauses (a
// running session becomes dirty). A clock error is OperationFailed naming it.
Logic::Expected<void> StopCaptureForClose(State::TrackingState& state, uint64_t now);

}  // namespace Tracking::CaptureEvents
