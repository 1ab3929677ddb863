// HostedRequests: spacing, back-off, validators, the manifest check and the
// per-file retry gate.

#include "Desktop/Source/Market/HostedRequests.hpp"

#include <algorithm>

#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;
using Logic::Expected;
using MarketHttp::SourceResponse;
using ErrorCodes::kHostedResources;

// The longest pause RaiseBackoff sets, counted from its `now`.
constexpr std::int64_t kDay = 86'400;

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(kHostedResources, message); }

Logic::CommandError StatusError(std::uint16_t status) {
  return Logic::NewCommandError(kHostedResources,
                                "Resource source returned HTTP " + std::to_string(status) + "; cached files retained.");
}

// Failures that count towards the back-off. Other statuses, such as 404, become errors without
// slowing later requests.
bool IsCountedStatus(std::uint16_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// The pause after one more counted failure; `retry_after` only from a response.
void RaiseBackoff(const HostedResourceUpdater& updater, State& state, std::int64_t now,
                  std::optional<std::uint64_t> retry_after) {
  // Adds in 64 bits so that a large stored count cannot wrap to 0, then caps it at 7. The result
  // is at least 1, which the shift below relies on.
  state.Failures = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{state.Failures} + 1, kFailureCeiling));
  // Doubles with each failure in a row: 300 s after the first, 600 s after the second, up to
  // 19,200 s from the seventh on.
  const std::int64_t backoff = kBackoffBase << (state.Failures - 1);
  // Capped while still unsigned, so that a huge value from the server cannot turn negative in the
  // conversion.
  const std::int64_t retry =
      retry_after ? static_cast<std::int64_t>(std::min<std::uint64_t>(*retry_after, kRetryAfterCeiling)) : 0;
  // The longer of the two wins: at a third failure the back-off is 1,200 s, so a Retry-After of
  // 2,000 s gives 2,000 and one of 60 s gives 1,200.
  const std::int64_t delay = std::max(backoff, retry);
  const std::int64_t jitter = std::min(Jitter(*updater.Seams.Clock, updater.Seams.ProcessId), kBackoffJitterCeiling);
  // The cap covers the jitter too: a Retry-After of a full day plus 30 s of jitter still ends
  // after 86,400 s.
  state.PausedUntil = std::min(now + kDay, now + delay + jitter);
}

// Only the manifest and the index have a stored Last-Modified; any other path is requested without
// one.
std::optional<std::string> DocumentLastModified(const State& state, std::string_view path) {
  if (path == MarketHttp::kManifestPath) return state.LastModified;
  if (path == kIndexPath) return state.IndexLastModified;
  return std::nullopt;
}

}  // namespace

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<SourceResponse>> RequestWithServerCooldown(const HostedResourceUpdater& updater, State& state,
                                                         HostedRequest request, CancelReceiver cancel) {
  const auto& clock = *updater.Seams.Clock;
  const std::int64_t now = UnixNow(clock);
  // Refused before anything is sent or changed, so asking again during a pause does not lengthen
  // it.
  if (InForce(state.PausedUntil, now)) co_return Fail("Resource server cooldown is active; cached files retained.");
  if (state.LastRequestStart) {
    // A request 200 ms after the previous start waits the remaining 300 ms. Without a recorded
    // start there is no wait.
    const Duration since = clock.Now() - *state.LastRequestStart;
    if (since < kRequestSpacing) {
      const MarketHttp::RaceOutcome waited = co_await updater.Seams.Spacing(cancel, kRequestSpacing - since);
      if (waited == MarketHttp::RaceOutcome::Cancelled)
        co_return Logic::Fail(ErrorCodes::kCancelled, "Resource update cancelled.");
    }
  }
  // Set after the wait and before sending, so the spacing runs from start to start, and failed
  // requests count too.
  state.LastRequestStart = clock.Now();

  Expected<MarketHttp::SourceRequest> source =
      MarketHttp::ResolveHostedResourceUrl(request.Path, request.Limit, std::move(request.ETag));
  if (!source) co_return Logic::Unexpected(std::move(source).error());
  source->LastModified = DocumentLastModified(state, request.Path);

  Expected<SourceResponse> response = co_await MarketHttp::SendSourceRequest(updater.Client, std::move(*source), cancel);
  std::optional<std::uint64_t> retry_after;
  Logic::CommandError failure;
  if (!response) {
    // A cancellation says nothing about the server, so it leaves before the back-off is raised.
    if (response.error().Code == ErrorCodes::kCancelled) co_return Logic::Unexpected(std::move(response).error());
    failure = std::move(response).error();
  } else if (response->Status == 200 || response->Status == 304) {
    state.Failures = 0;
    state.PausedUntil = 0;
    co_return std::move(*response);
  } else if (!IsCountedStatus(response->Status)) {
    co_return Logic::Unexpected(StatusError(response->Status));
  } else {
    failure = StatusError(response->Status);
    retry_after = response->RetryAfter;
  }
  // Reached only by counted failures. `now` was read at the start of the call, so the pause runs
  // from there and not from the answer.
  RaiseBackoff(updater, state, now, retry_after);
  Expected<void> saved = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  // If the raised back-off cannot be saved, the caller gets the save's error in place of the
  // request's.
  if (!saved) co_return Logic::Unexpected(std::move(saved).error());
  co_return Logic::Unexpected(std::move(failure));
}

Task<Expected<Docs::Manifest>> FetchHostedManifest(const HostedResourceUpdater& updater, State& state,
                                                   CancelReceiver cancel) {
  // Comes first because all decisions below read the stored state.
  co_await LoadUpdateState(*updater.Runtime, state, updater.CacheFolder);
  const std::int64_t now = UnixNow(*updater.Seams.Clock);
  if (InForce(state.NextCheck, now)) {
    // The schedule holds even without a manifest: until the next check is due, callers get this
    // error and no request goes out.
    if (!state.Manifest) co_return Fail("No hosted manifest available; bundled and cached resources retained.");
    co_return *state.Manifest;
  }
  // Moved on and saved before the request, so a failing check is not repeated by each caller
  // within the hour. The jitter is added on top of the 3,600 s.
  state.NextCheck = now + kManifestInterval + Jitter(*updater.Seams.Clock, updater.Seams.ProcessId);
  Expected<void> scheduled = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  if (!scheduled) co_return Logic::Unexpected(std::move(scheduled).error());

  HostedRequest request{.Path = std::string(MarketHttp::kManifestPath), .Limit = kMaxManifestBodyBytes, .ETag = state.ETag};
  Expected<SourceResponse> response = co_await RequestWithServerCooldown(updater, state, std::move(request), cancel);
  if (!response) co_return Logic::Unexpected(std::move(response).error());
  if (response->Status == 200) {
    // A body that fails validation returns here with the stored manifest and its validators still
    // in place, since they are replaced only together.
    Expected<Docs::Manifest> manifest = Tracking::ResourceCache::ValidateHostedManifest(response->Body);
    if (!manifest) co_return Logic::Unexpected(std::move(manifest).error());
    state.Manifest = std::move(*manifest);
    state.ETag = std::move(response->ETag);
    state.LastModified = std::move(response->LastModified);
  } else if (!state.Manifest) {
    // Both validators go: with either kept, a correct host would keep
    // answering 304 and no manifest would ever come back.
    state.ETag.reset();
    state.LastModified.reset();
    co_return Fail("Server returned an unchanged manifest without a local copy.");
  }
  // Runs after a 304 as well, because RequestWithServerCooldown cleared the back-off in memory and
  // leaves saving to its caller.
  Expected<void> saved = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  if (!saved) co_return Logic::Unexpected(std::move(saved).error());
  co_return *state.Manifest;
}

Task<Expected<std::string>> CheckHostedFileRetry(const HostedResourceUpdater& updater, State& state,
                                                 Docs::FileEntry entry, CancelReceiver cancel) {
  const std::int64_t now = UnixNow(*updater.Seams.Clock);
  if (const auto found = state.FailedUntil.find(entry.Url); found != state.FailedUntil.end() && InForce(found->second, now))
    co_return Fail("Hosted file retry cooldown is active.");
  // Expired entries go before the size test, so only files still in cooldown count towards the
  // limit of 1,024.
  std::erase_if(state.FailedUntil, [now](const auto& item) { return !InForce(item.second, now); });
  if (state.FailedUntil.size() >= kMaxFilesInCooldown)
    co_return Fail("Too many failed hosted files; cached resources retained.");
  // Marked as failed in advance: should the run end during the download, the stored entry still
  // holds back the next attempt for 900 s.
  state.FailedUntil[entry.Url] = now + kFileRetryCooldown;
  Expected<void> marked = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  if (!marked) co_return Logic::Unexpected(std::move(marked).error());

  // The published size is the limit, so a longer body is not accepted. No ETag is sent, as the
  // bytes themselves are needed.
  HostedRequest request{.Path = entry.Url, .Limit = entry.Size, .ETag = std::nullopt};
  Expected<SourceResponse> response = co_await RequestWithServerCooldown(updater, state, std::move(request), cancel);
  if (!response) co_return Logic::Unexpected(std::move(response).error());
  // The work owns what it reads: it runs to its end even if this task is dropped meanwhile.
  auto verify = [entry, body = std::move(response->Body)]() mutable {
    Expected<void> checked = Tracking::ResourceCache::VerifyHostedFile(entry, body);
    return std::pair(std::move(checked), std::move(body));
  };
  auto verified = co_await updater.Runtime->TryRunBlocking(std::move(verify));
  if (!verified) co_return Logic::Unexpected(CacheTaskStopped());
  if (!verified->first) co_return Logic::Unexpected(std::move(verified->first).error());
  // Every earlier return leaves the entry in place, a cancellation or a server cooldown included,
  // so this URL then waits out its 900 s.
  state.FailedUntil.erase(entry.Url);
  Expected<void> saved = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  // The bytes are returned only once the removal is saved; if that fails, the caller gets the
  // error although the file verified.
  if (!saved) co_return Logic::Unexpected(std::move(saved).error());
  co_return std::move(verified->second);
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
