#pragma once
// CaptureRuns: starting capture runs on a fresh worker and watching them.
// `StartCaptureRun` serves the user's Start (inside a coupled request, which
// holds the operation permit); `StartCaptureForRun` is the tracking engine's
// own restart during a capture recovery; the watcher stops the worker as
// soon as its run is no longer wanted. Thread: tasks of the run time.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"

#include <string>

namespace Desktop::CaptureRuns {

using CaptureNetwork::OwnerHandle;
using Platform::Runtime::Task;

// Stops the old worker, asks the tracker for a run, reads the loot
// signature on a new worker and starts the run on the tracker's chosen
// adapter. A failure after the run was issued revokes it when it is still
// admitted (permanent for "CaptureReply", "CaptureAdapter" and
// "SignatureInvalid"); a Start refused by the worker is revoked with the
// worker's own flag.
Task<Logic::Expected<void>> StartCaptureRun(OwnerHandle owner);

// The capture-start hook's task for a run the tracker issued itself: starts
// `run_id` on `adapter` without a signature check, one operation at a time.
// Reports only through the revocation and the status Detail; a run that
// stops being admitted on the way ends it quietly.
Task<void> StartCaptureForRun(OwnerHandle owner, std::string run_id, std::string adapter);

// What the capture-start hook does with a restart the tracking worker
// issued, once it has found the owner: spawns StartCaptureForRun on the
// owner's run time and returns at once (the session id is not used).
void SpawnCaptureRestart(const OwnerHandle& owner, const Tracking::CaptureRun::CaptureStartRequest& request);

// Spawns the watcher of one run and returns at once. It checks every
// interval (first at once) that the owner is not closing, the run is still
// admitted and the client still runs, and stops the client when one fails.
void SpawnCaptureRunWatcher(OwnerHandle owner, std::string run_id,
                            std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient> client);

}  // namespace Desktop::CaptureRuns
