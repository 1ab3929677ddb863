// ResourceSets: the set folder, its files, the worker's check and the selection.

#include "Desktop/Source/Market/ResourceSets.hpp"

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Source/Market/SignatureCheck.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Cache = Tracking::ResourceCache;
namespace Docs = Tracking::ResourceDocuments;
namespace Resources = Tracking::RuntimeResources;
using Logic::Expected;

// A vanished sender counts as cancelled. It is tested first, so the value is read only while a
// sender exists.
bool IsCancelled(CancelReceiver& cancel) { return cancel.IsSenderGone() || cancel.Borrow(); }

}  // namespace

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// One file of the set: a verified local copy or a download, then published.
Task<Expected<void>> StageResourceFile(const HostedResourceUpdater& updater, State& state, std::filesystem::path target,
                                       std::string name, Docs::FileEntry entry, CancelReceiver cancel) {
  auto& runtime = *updater.Runtime;
  const Resources::ResourceLocations locations = updater.Seams.Locations();
  // Resolved before the search, so without this directory the file fails here and no download is
  // tried.
  Expected<std::filesystem::path> beside = Resources::ExecutableResourceDirectory(locations);
  if (!beside) co_return Logic::Unexpected(std::move(beside).error());
  // Captures copies only, so the search on the pool does not depend on this coroutine's frame. The
  // two places handed over are the set's own file and the one of the same name beside the
  // executable.
  auto find = [locations, target, second = *beside / name, name, entry] {
    return Resources::FindVerifiedResourceCopy(locations, target, second, name, entry);
  };
  // The outer optional tells whether the pool step finished, the inner one whether a verified copy
  // was found. Only the second being empty leads to a download.
  std::optional<std::optional<std::string>> copy = co_await runtime.TryRunBlocking(std::move(find));
  if (!copy) co_return Logic::Unexpected(CacheTaskStopped());
  std::string bytes;
  if (*copy) {
    bytes = std::move(**copy);
  } else {
    Expected<std::string> downloaded = co_await CheckHostedFileRetry(updater, state, entry, cancel);
    if (!downloaded) co_return Logic::Unexpected(std::move(downloaded).error());
    bytes = std::move(*downloaded);
  }
  // Rewritten every time, also when the copy came from the target itself.
  auto publish = [target, bytes = std::move(bytes)] { return Cache::PublishResourceCache(target, bytes); };
  std::optional<Expected<void>> published = co_await runtime.TryRunBlocking(std::move(publish));
  if (!published) co_return Logic::Unexpected(CacheTaskStopped());
  co_return std::move(*published);
}

}  // namespace

Task<Expected<bool>> InstallRuntimeResourceSet(const HostedResourceUpdater& updater, State& state,
                                               Docs::Manifest manifest, CancelReceiver cancel) {
  auto& runtime = *updater.Runtime;
  // Tested before any folder or file is touched, so an unsupported manifest leaves the cache as it
  // was.
  if (manifest.ResourceCompatibility != Cache::kSupportedCompatibility)
    co_return Logic::Fail(ErrorCodes::kHostedResources,
                          "Published runtime resources have no matching compatibility declaration; bundled files "
                          "retained.");
  const std::filesystem::path set = Cache::ResolveResourceSetDirectory(updater.CacheFolder, manifest);
  // The work takes its own copy of the proven bundles: it runs to its end
  // even if this task is dropped and the lock passes on meanwhile.
  auto test = [cache = updater.CacheFolder, set, proven = state.ProvenBundles]() mutable {
    const bool selected = Cache::IsSelectedResourceSet(cache, set, &proven);
    // The proofs travel back with the answer because the lambda worked on its own copy.
    return std::pair(selected, std::move(proven));
  };
  std::optional<std::pair<bool, Cache::ProvenBundles>> selected = co_await runtime.TryRunBlocking(std::move(test));
  if (!selected) co_return Logic::Unexpected(CacheTaskStopped());
  // Stored only when the step finished; after a stopped step the state keeps its earlier proofs.
  state.ProvenBundles = std::move(selected->second);
  // The set is already selected, so nothing is staged, checked or written again.
  if (selected->first) co_return false;

  // One file after the other; the first failure ends the install before the signature check and
  // the selection.
  for (const auto& [name, entry] : manifest.Resources) {
    std::filesystem::path target = set / name;
    Expected<void> staged = co_await StageResourceFile(updater, state, std::move(target), name, entry, cancel);
    if (!staged) co_return Logic::Unexpected(std::move(staged).error());
  }
  // The path inside the set folder, so the check reads the published file and has to follow the
  // loop above.
  std::filesystem::path signature = set / Resources::kSignatureFileName;
  Expected<void> accepted;
  // A configured seam replaces the regular signature check; its error ends the install in the same
  // way.
  if (updater.Seams.ValidateSignature) {
    accepted = co_await updater.Seams.ValidateSignature(std::move(signature), cancel);
  } else {
    accepted = co_await ValidateLootSignature(updater.Seams, std::move(signature), cancel);
  }
  if (!accepted) co_return Logic::Unexpected(std::move(accepted).error());
  // The last point where cancelling has an effect. The published files stay, but the selection is
  // not changed; once the write below begins, the receiver is not asked again.
  if (IsCancelled(cancel)) co_return Logic::Fail(ErrorCodes::kCancelled, "Resource update cancelled before activation.");
  // Mutable because the selection may add to the captured proofs, which then return in the pair,
  // as in the test above.
  auto select = [cache = updater.CacheFolder, manifest = std::move(manifest), proven = state.ProvenBundles]() mutable {
    Expected<void> selected = Cache::WriteResourceSelection(cache, manifest, &proven);
    return std::pair(std::move(selected), std::move(proven));
  };
  std::optional<std::pair<Expected<void>, Cache::ProvenBundles>> written =
      co_await runtime.TryRunBlocking(std::move(select));
  if (!written) co_return Logic::Unexpected(CacheTaskStopped());
  // Taken over before the write's own error is looked at, so the proofs are kept even if the
  // selection failed.
  state.ProvenBundles = std::move(written->second);
  if (!written->first) co_return Logic::Unexpected(std::move(written->first).error());
  co_return true;
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
