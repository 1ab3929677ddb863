#pragma once
// ErrorCodes: the codes of the errors the desktop layer makes, named once so
// that every desktop folder creates and compares them through these names;
// the codes it takes over from the layers below are named here too. In the
// lowest desktop folder, so every folder reaches it. Plain constants; any
// thread.

#include "Logic/Source/ErrorCodes.hpp"
#include "Platform/Source/ErrorCodes.hpp"
#include "Tracking/Source/Json/ErrorCodes.hpp"

#include <string_view>

namespace Desktop::ErrorCodes {

using Logic::ErrorCodes::kCaptureAdapter;
using Logic::ErrorCodes::kWindowEffect;
using Platform::ErrorCodes::kCommandRejected;  // Also: a window that may not use a desktop command.
using Tracking::ErrorCodes::kCaptureBuffer;
using Tracking::ErrorCodes::kCaptureBusy;  // Also: another adapter or network operation is running.
using Tracking::ErrorCodes::kCaptureCancelled;
using Tracking::ErrorCodes::kCaptureMessage;
using Tracking::ErrorCodes::kCaptureProbe;
using Tracking::ErrorCodes::kCaptureReply;
using Tracking::ErrorCodes::kCaptureRequest;
using Tracking::ErrorCodes::kCaptureRun;
using Tracking::ErrorCodes::kCaptureUnavailable;
using Tracking::ErrorCodes::kCaptureVersion;
using Tracking::ErrorCodes::kPauseRequired;
using Tracking::ErrorCodes::kSignatureInvalid;
using Tracking::ErrorCodes::kWorkerStopped;
using Tracking::ErrorCodes::kHostedResources;
using Tracking::ErrorCodes::kMarketData;
using Tracking::ErrorCodes::kBusy;
using Tracking::ErrorCodes::kResourcePath;

// ---- The capture worker process ----

// The worker stopped, was stopped, or the application is closing.
inline constexpr std::string_view kCaptureStopped = "CaptureStopped";
// The folder of the capture worker cannot be found.
inline constexpr std::string_view kCapturePath = "CapturePath";
// The capture worker's ownership lock cannot be taken.
inline constexpr std::string_view kCaptureOwnership = "CaptureOwnership";
// A pipe to or from the worker failed or timed out.
inline constexpr std::string_view kCapturePipe = "CapturePipe";
// A worker request without its reply in time.
inline constexpr std::string_view kCaptureTimeout = "CaptureTimeout";
// The worker exited.
inline constexpr std::string_view kCaptureExited = "CaptureExited";
// The worker's output ended inside a message.
inline constexpr std::string_view kCaptureTruncated = "CaptureTruncated";

// ---- Windows, commands and the run ----

// A settings shortcut that cannot be read.
inline constexpr std::string_view kInvalidShortcut = "InvalidShortcut";
// Preferences saved, but a desktop effect of them failed.
inline constexpr std::string_view kPreferencesSavedEffectsFailed = "PreferencesSavedEffectsFailed";
// A UI asset, the font list or a font import that failed.
inline constexpr std::string_view kUiAssetsUnavailable = "UiAssetsUnavailable";
// The music visualizer's capture cannot be switched.
inline constexpr std::string_view kMusicCapture = "MusicCapture";
// The context thread of the desktop run could not be made.
inline constexpr std::string_view kContextThread = "ContextThread";
// A maintenance command line that cannot be used.
inline constexpr std::string_view kImportArguments = "ImportArguments";
// The maintenance import's report could not be written.
inline constexpr std::string_view kImportReport = "ImportReport";

// ---- Hosted resources ----

// A hosted-resource operation stopped by its cancellation signal; ends the whole operation.
inline constexpr std::string_view kCancelled = "Cancelled";
// An icon download, check or save whose task could not be run, or whose permits are gone.
inline constexpr std::string_view kIconDownload = "IconDownload";
// The latest-signature command pressed again within its minute.
inline constexpr std::string_view kSignatureCooldown = "SignatureCooldown";

}  // namespace Desktop::ErrorCodes
