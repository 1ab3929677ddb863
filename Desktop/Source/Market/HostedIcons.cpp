// HostedIcons: the daily icon index and the mirrored icon downloads.

#include "Desktop/Source/Market/HostedIcons.hpp"

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;
using Logic::Expected;
using ErrorCodes::kHostedResources;
using IconResult = Expected<std::optional<std::string>>;

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(kHostedResources, message); }

// A 200 index, checked whole before anything of it is taken.
Expected<Docs::FileMap> ReadIconIndex(std::string_view body) {
  // Text that does not parse and a document that does not decode give the same error; a wrong
  // version or too many entries give a different one.
  const auto document = Tracking::Json::ParseJsonBytes(body, kMaxIndexParseBytes);
  if (!document) return Fail("Invalid hosted icon index.");
  auto index = Docs::DecodeIndex(*document);
  if (!index) return Fail("Invalid hosted icon index.");
  if (index->Version != 1 || index->Icons.size() > kMaxIndexEntries) return Fail("Unsupported hosted icon index.");
  // One bad descriptor refuses the whole index, so no entry is stored without having passed this
  // check.
  for (const auto& [key, entry] : index->Icons) TRY_VOID(Tracking::ResourceCache::ValidateIconDescriptor(key, entry));
  return std::move(index->Icons);
}

}  // namespace

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<IconResult> FetchHostedIconSteps(const HostedResourceUpdater& provider, std::string key, CancelReceiver cancel) {
  // Tested before the lock, so a malformed key neither waits for other updates nor causes a
  // request.
  if (!Tracking::IconKeys::CheckRelativePath(key)) co_return Fail("Invalid hosted icon key.");
  // Held until this coroutine ends, downloads included, so icon fetches that share the provider
  // run one after the other.
  auto held = co_await provider.Lock.Acquire();
  State& state = *held;
  // Has to come before the index fields are read, because it also loads the stored state. The
  // manifest itself is not used below, but failing to get one ends the fetch.
  Expected<Docs::Manifest> manifest = co_await FetchHostedManifest(provider, state, cancel);
  if (!manifest) co_return Logic::Unexpected(std::move(manifest).error());

  const std::int64_t now = UnixNow(*provider.Seams.Clock);
  if (!InForce(state.NextIndex, now)) {
    // The schedule moves on before the request, so a failed or refused one
    // is not repeated for a day.
    state.NextIndex = now + kIndexInterval;
    Expected<void> scheduled = co_await SaveUpdateState(*provider.Runtime, state, provider.CacheFolder);
    if (!scheduled) co_return Logic::Unexpected(std::move(scheduled).error());
    // With the stored ETag the host can answer 304, in which case the stored index stays in use.
    HostedRequest request{.Path = std::string(kIndexPath), .Limit = kMaxIndexBodyBytes, .ETag = state.IndexETag};
    Expected<MarketHttp::SourceResponse> response =
        co_await RequestWithServerCooldown(provider, state, std::move(request), cancel);
    if (!response) co_return Logic::Unexpected(std::move(response).error());
    if (response->Status == 200) {
      Expected<Docs::FileMap> icons = ReadIconIndex(response->Body);
      if (!icons) co_return Logic::Unexpected(std::move(icons).error());
      // An index the state file cannot hold would make every later save fail.
      State adopted = state;
      // Changes are made on a copy and taken over only after the encoding test. An index refused
      // on the way leaves the old one in place together with its matching validators.
      adopted.Index = std::move(*icons);
      adopted.IndexETag = std::move(response->ETag);
      adopted.IndexLastModified = std::move(response->LastModified);
      if (!EncodeUpdateState(adopted)) co_return Fail("Unsupported hosted icon index.");
      state = std::move(adopted);
    }
    // After a 304 too: the request may have changed the back-off.
    Expected<void> saved = co_await SaveUpdateState(*provider.Runtime, state, provider.CacheFolder);
    if (!saved) co_return Logic::Unexpected(std::move(saved).error());
  }

  const auto listed = state.Index.find(key);
  // A key the index does not list is a normal result, an empty optional, and not an error.
  if (listed == state.Index.end()) co_return std::optional<std::string>();
  Expected<std::string> bytes = co_await CheckHostedFileRetry(provider, state, listed->second, cancel);
  if (!bytes) co_return Logic::Unexpected(std::move(bytes).error());
  // The bytes move into the closure and come back beside the verdict, so they are not copied and
  // the blocking work owns what it reads. It is mutable because it moves them out again.
  auto check = [bytes = std::move(*bytes), extension = std::string(Tracking::IconKeys::IconKeyExtension(key))]() mutable {
    Expected<void> checked = Tracking::IconKeys::ValidateIconBytes(bytes, extension);
    return std::pair(std::move(checked), std::move(bytes));
  };
  auto checked = co_await provider.Runtime->TryRunBlocking(std::move(check));
  // First whether the work finished at all, then what the check itself said.
  if (!checked) co_return Logic::Unexpected(CacheTaskStopped());
  if (!checked->first) co_return Logic::Unexpected(std::move(checked->first).error());
  co_return std::optional<std::string>(std::move(checked->second));
}

Task<IconResult> FetchHostedIcon(const HostedResourceUpdater& provider, std::string key, CancelReceiver cancel) {
  IconResult result = co_await FetchHostedIconSteps(provider, std::move(key), std::move(cancel));
  // Any error other than a cancellation turns into "no mirrored icon", so that the caller can use
  // its other source; a cancellation is passed on to stop it.
  if (!result && result.error().Code != ErrorCodes::kCancelled) co_return std::optional<std::string>();
  co_return result;
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
