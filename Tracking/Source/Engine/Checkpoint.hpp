#pragma once
// Checkpoint: the one writer of a new session archive version (the session's
// selection, its history filing and its active checkpoint), and the session
// storage error that a failed background checkpoint leaves behind. Neither
// changes the archive held by the state: the caller installs the returned
// archive only after the save succeeded. Thread: worker.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Engine/State.hpp"

#include <cstdint>
#include <string_view>

namespace Tracking::Checkpoint {

enum class FileIntoHistory : bool { No = false, Yes = true };

// Builds the next archive from the state's archive and `session` (the state's
// own session or a copy about to be committed), saves it through the session
// store and returns it. Refused, with nothing written, while preferences are
// unavailable and an active record exists (RecoveryRequired), while a session
// storage error is pending (StorageBlocked), when a new session would pass
// the history limit (HistoryLimit), or when the revision cannot rise.
Logic::Expected<SessionArchive::SessionArchive> SaveSessionCheckpoint(const State::TrackingState& state,
                                                              const Session::ActiveSession& session,
                                                              uint64_t now, FileIntoHistory file);

// Sets the session storage error after a failed background checkpoint:
// "Checkpoint failed: " + message + ". Repair the problem and retry storage."
// (also when the message already ends in a full stop). A StorageBlocked
// refusal leaves the pending text as it is.
void RecordCheckpointFailure(State::TrackingState& state, const Logic::CommandError& error);

}  // namespace Tracking::Checkpoint
