#pragma once
// SignatureCheck: a staged loot signature is only selected once the capture
// worker itself accepts it: "Capture.exe --validate-signature <path>" must
// exit with 0 within 5 s (the deadline taken before the spawn), while the
// caller's cancellation is watched. The child's streams are on /dev/null;
// a child still running when the wait ends is killed and reaped. Changes no
// file. Thread: the calling task (which holds the update-state lock).
//
// Errors (CommandError):
//   "CapturePath"     "Application directory unavailable."
//   "HostedResources" "Native signature validation unavailable; previous resources retained."
//   "HostedResources" "Native signature validation failed; previous resources retained."
//   "HostedResources" "Native signature validation timed out."
//   "Cancelled"       "Signature validation cancelled."

#include <filesystem>
#include <string_view>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Platform/Source/ChildProcess.hpp"

namespace Desktop::HostedResources {

inline constexpr std::string_view kValidateSignatureOption = "--validate-signature";

Task<Logic::Expected<void>> ValidateLootSignature(const HostedSeams& seams, std::filesystem::path signature,
                                                  CancelReceiver cancel);

// The wait itself: the first of the cancellation and the child's exit; the
// child is started at the first look unless the cancellation is already set.
Task<Logic::Expected<void>> AwaitSignatureValidation(Platform::ChildProcess::SpawnOptions process,
                                                     Platform::Runtime::SteadyTime deadline, CancelReceiver cancel);

}  // namespace Desktop::HostedResources
