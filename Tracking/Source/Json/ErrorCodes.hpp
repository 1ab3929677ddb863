#pragma once
// ErrorCodes: the codes of the errors the tracking layer makes, named once so
// that the tracking folders and the desktop above them create and compare
// them through these names; the codes it takes over from the pure library
// are named here too. In the lowest tracking folder, so every folder reaches
// it. Plain constants; any thread.

#include "Logic/Source/ErrorCodes.hpp"

#include <string_view>

namespace Tracking::ErrorCodes {

using Logic::ErrorCodes::kCaptureAdapter;  // Also: no adapter chosen, or one the worker cannot use.
using Logic::ErrorCodes::kInvalidDecimal;
using Logic::ErrorCodes::kMarketData;      // Also: price snapshots and market files that cannot be used.

// ---- The capture worker's messages and runs ----

// A pickup event with a bad sequence, entry count, item or quantity.
inline constexpr std::string_view kCapturePickup = "CapturePickup";
// A health event with bad counters, or counters that moved backwards.
inline constexpr std::string_view kCaptureHealth = "CaptureHealth";
// An adapter list past its limit or with an identity twice.
inline constexpr std::string_view kCaptureAdapters = "CaptureAdapters";
// A probe that names no valid, active adapter.
inline constexpr std::string_view kCaptureProbe = "CaptureProbe";
// A worker reply of the wrong identity, version or shape.
inline constexpr std::string_view kCaptureReply = "CaptureReply";
// A signature reply that carries no usable version.
inline constexpr std::string_view kCaptureSignature = "CaptureSignature";
// The worker's own failure code for a loot signature it cannot use.
inline constexpr std::string_view kSignatureInvalid = "SignatureInvalid";
// A request to the worker with a bad version or identity, or no identity left.
inline constexpr std::string_view kCaptureRequest = "CaptureRequest";
// A run identity that is invalid, or a run no longer admitted.
inline constexpr std::string_view kCaptureRun = "CaptureRun";
// A message of another protocol version.
inline constexpr std::string_view kCaptureVersion = "CaptureVersion";
// A failure event whose detail cannot be used.
inline constexpr std::string_view kCaptureFailure = "CaptureFailure";
// The message reader failed before and reads no more.
inline constexpr std::string_view kCaptureProtocol = "CaptureProtocol";
// Worker output past the reader's buffer.
inline constexpr std::string_view kCaptureBuffer = "CaptureBuffer";
// A worker message that is empty, too long or not valid.
inline constexpr std::string_view kCaptureMessage = "CaptureMessage";
// Capture events before the worker acknowledged its start.
inline constexpr std::string_view kCaptureNotReady = "CaptureNotReady";
// Capture events missing from the sequence.
inline constexpr std::string_view kCaptureSequence = "CaptureSequence";
// A readiness message in a stage that expects none.
inline constexpr std::string_view kCaptureState = "CaptureState";
// The worker reported that capture failed.
inline constexpr std::string_view kCaptureFailed = "CaptureFailed";
// No session that can take capture events, or a worker that cannot start.
inline constexpr std::string_view kCaptureUnavailable = "CaptureUnavailable";
// No heartbeat from the worker in time.
inline constexpr std::string_view kCaptureHeartbeat = "CaptureHeartbeat";

// ---- Capture recovery ----

// The loot held back during recovery reached its limit.
inline constexpr std::string_view kRecoveryBuffer = "RecoveryBuffer";
// A recovery asked for with a reason that cannot be used.
inline constexpr std::string_view kRecoveryReason = "RecoveryReason";
// A recovery deadline out of range.
inline constexpr std::string_view kRecoveryTime = "RecoveryTime";
// Recovery did not restart capture in time.
inline constexpr std::string_view kRecoveryTimeout = "RecoveryTimeout";
// The quantity held back during recovery reached its limit.
inline constexpr std::string_view kRecoveryQuantity = "RecoveryQuantity";

// ---- The tracking engine's requests ----

// Loading history over a changed session that was neither saved nor replaced.
inline constexpr std::string_view kReplaceCurrentRequired = "ReplaceCurrentRequired";
// A saved session that is not in the history.
inline constexpr std::string_view kUnknownSession = "UnknownSession";
// A spot that is not in the catalogue.
inline constexpr std::string_view kUnknownSpot = "UnknownSpot";
// A change that the running session does not allow.
inline constexpr std::string_view kPauseRequired = "PauseRequired";
// A development request in a release build.
inline constexpr std::string_view kDevelopmentDisabled = "DevelopmentDisabled";
// A preference change while the preferences cannot be stored.
inline constexpr std::string_view kPreferencesBlocked = "PreferencesBlocked";
// Preferences saved, but the session checkpoint after them failed.
inline constexpr std::string_view kPreferencesSavedCheckpointFailed = "PreferencesSavedCheckpointFailed";
// The monster counter leaves its range.
inline constexpr std::string_view kCountOverflow = "CountOverflow";
// An engine failure told by its sentence alone (valuation, revisions, storage).
inline constexpr std::string_view kOperationFailed = "OperationFailed";
// A checkpoint while the preferences are unavailable and an active record exists.
inline constexpr std::string_view kRecoveryRequired = "RecoveryRequired";
// A checkpoint while a session storage error is pending.
inline constexpr std::string_view kStorageBlocked = "StorageBlocked";
// A new session past the history limit.
inline constexpr std::string_view kHistoryLimit = "HistoryLimit";

// ---- Reference data ----

// Item names or icons that cannot be used.
inline constexpr std::string_view kItemMetadata = "ItemMetadata";
// Catalogue rows or selected buffs that cannot be used.
inline constexpr std::string_view kReferenceData = "ReferenceData";
// A runtime resource that is unknown, too big or not where it should be.
inline constexpr std::string_view kResourcePath = "ResourcePath";
// A hosted resource file or manifest that cannot be used.
inline constexpr std::string_view kHostedResources = "HostedResources";

// ---- The tracking worker and its handle ----

// A full queue answering a catalogue, report or page request.
inline constexpr std::string_view kBusy = "Busy";
// A full or closed queue answering the capture owner.
inline constexpr std::string_view kCaptureBusy = "CaptureBusy";
// A worker or owner that stopped before it replied.
inline constexpr std::string_view kWorkerStopped = "WorkerStopped";
// The item name owner stopped before it replied.
inline constexpr std::string_view kClosed = "Closed";
// A thread for a worker that could not be made.
inline constexpr std::string_view kWorkerUnavailable = "WorkerUnavailable";
// A change refused because the application is closing.
inline constexpr std::string_view kApplicationClosing = "ApplicationClosing";
// Capture events past the queue: the run is revoked.
inline constexpr std::string_view kCaptureQueueFull = "CaptureQueueFull";
// No capture operation generation left.
inline constexpr std::string_view kCaptureGeneration = "CaptureGeneration";
// A capture start that was invalidated or cancelled on its way.
inline constexpr std::string_view kCaptureCancelled = "CaptureCancelled";

// ---- Item icons ----

// An icon key or cached icon file that cannot be used.
inline constexpr std::string_view kInvalidAsset = "InvalidAsset";
// No icon folder, or no file under the key: the caller falls back.
inline constexpr std::string_view kMissingAsset = "MissingAsset";

}  // namespace Tracking::ErrorCodes
