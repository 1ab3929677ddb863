#pragma once
// HostedRequests: every request to the resource host. `RequestWithServerCooldown`
// spaces requests 0.5 s apart, keeps the shared server back-off and sends the
// documents' validators; `FetchHostedManifest` is the hourly manifest check;
// `CheckHostedFileRetry` downloads and verifies one published file behind a
// 900 s retry cooldown. The caller holds the update-state lock for the
// whole call. Thread: tasks of the run time.
//
// Errors (CommandError), besides those of MarketHttp and SaveUpdateState:
//   "HostedResources" "Resource server cooldown is active; cached files retained."
//   "Cancelled"       "Resource update cancelled."          (during the spacing wait)
//   "HostedResources" "Resource source returned HTTP <status>; cached files retained."
//   "HostedResources" "No hosted manifest available; bundled and cached resources retained."
//   "HostedResources" "Server returned an unchanged manifest without a local copy."
//   "HostedResources" "Hosted file retry cooldown is active."
//   "HostedResources" "Too many failed hosted files; cached resources retained."
//   "HostedResources" "Hosted file integrity check failed; previous file retained."

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"

namespace Desktop::HostedResources {

inline constexpr std::string_view kIndexPath = "/Dravel/Icons/Index.json";
inline constexpr std::uint64_t kMaxManifestBodyBytes = 262'144;
inline constexpr std::int64_t kManifestInterval = 3'600;
inline constexpr std::chrono::milliseconds kRequestSpacing{500};
inline constexpr std::int64_t kBackoffBase = 300;
inline constexpr std::uint32_t kFailureCeiling = 7;
inline constexpr std::int64_t kRetryAfterCeiling = 86'400;
inline constexpr std::uint32_t kBackoffJitterCeiling = 60;
inline constexpr std::int64_t kFileRetryCooldown = 900;
inline constexpr std::size_t kMaxFilesInCooldown = 1'024;

struct HostedRequest {
  std::string Path;                 // On the resource host, e.g. "/Dravel/Manifest.json".
  std::uint64_t Limit = 0;          // Largest accepted body.
  std::optional<std::string> ETag;  // Sent as If-None-Match.
};

// One request: a response of 200 or 304 (Failures and PausedUntil cleared;
// the caller saves), or an error. A counted failure (408, 429, 5xx, no
// answer, a body over the limit, an encoded body) raises the back-off and
// saves; a cancellation or any other status leaves it alone.
Task<Logic::Expected<MarketHttp::SourceResponse>> RequestWithServerCooldown(const HostedResourceUpdater& updater,
                                                                           State& state, HostedRequest request,
                                                                           CancelReceiver cancel);

// The manifest to work with: the stored one while no check is due, else the
// host's (validated and stored) or, after a 304, the stored one again.
Task<Logic::Expected<Tracking::ResourceDocuments::Manifest>> FetchHostedManifest(const HostedResourceUpdater& updater,
                                                                                State& state, CancelReceiver cancel);

// The file's verified bytes. Its cooldown entry is saved before the download
// and removed only once the bytes verify.
Task<Logic::Expected<std::string>> CheckHostedFileRetry(const HostedResourceUpdater& updater, State& state,
                                                        Tracking::ResourceDocuments::FileEntry entry,
                                                        CancelReceiver cancel);

}  // namespace Desktop::HostedResources
