// UpdateState: the update state's file form, its load checks and its lock.

#include "Desktop/Source/Market/UpdateState.hpp"

#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;

// The size is tested first, so an oversized index is refused without checking its entries. One bad
// entry condemns the whole index.
bool IndexStillValid(const Docs::FileMap& index) {
  if (index.size() > kMaxStoredIndexEntries) return false;
  for (const auto& [key, entry] : index)
    if (!Tracking::ResourceCache::ValidateIconDescriptor(key, entry)) return false;
  return true;
}

}  // namespace

// The permit is obtained before the state is handed out and travels with it in `Held`. The shared
// pointer keeps the State alive for a holder that outlasts the lock object.
Task<UpdateStateLock::Held> UpdateStateLock::Acquire() const {
  Platform::Channels::Semaphore::Permit permit = co_await permits_.Acquire();
  co_return Held(std::move(permit), state_);
}

// Gives an empty result at once when another holder has the permit.
std::optional<UpdateStateLock::Held> UpdateStateLock::TryAcquire() const {
  auto permit = permits_.TryAcquire();
  if (!permit) return std::nullopt;
  return Held(std::move(*permit), state_);
}

void CheckLoadedState(State& state) {
  if (state.Manifest) {
    // The stored copy is turned back into text so that it faces the same rules as a manifest fresh
    // from the host.
    const std::string text = Docs::ManifestText(*state.Manifest);
    if (!Tracking::ResourceCache::ValidateHostedManifest(text)) {
      // Both validators go with the copy: a Last-Modified kept alone would
      // have a correct host answer 304 for ever, with nothing to fall back on.
      state.Manifest.reset();
      state.ETag.reset();
      state.LastModified.reset();
    }
  }
  if (!IndexStillValid(state.Index)) {
    state.Index.clear();
    // Validators left behind would describe an index that is no longer held, and a 304 answer
    // would then confirm an empty one.
    state.IndexETag.reset();
    state.IndexLastModified.reset();
    state.NextIndex = 0;
  }
}

Task<void> LoadUpdateState(Platform::Runtime::Runtime& runtime, State& state, std::filesystem::path cache_folder) {
  // A second read would overwrite changes made in memory since the first. The caller keeps the
  // lock until the task ends, as `state` is used after the wait.
  if (state.Loaded) co_return;
  auto load = [folder = std::move(cache_folder)] {
    std::optional<State> loaded;
    const auto bytes =
        Tracking::ResourceCache::ReadCachedResource(folder / kUpdateStateFileName, kMaxUpdateStateBytes);
    // Each exit returns `loaded` itself, which gives the lambda a single return type; an empty one
    // stands for an unreadable, unparsable or undecodable file alike.
    if (!bytes) return loaded;
    const auto value = Tracking::Json::ParseJsonBytes(*bytes, kMaxUpdateStateBytes);
    if (!value) return loaded;
    loaded = DecodeUpdateState(*value);
    return loaded;
  };
  std::optional<std::optional<State>> read = co_await runtime.TryRunBlocking(std::move(load));
  // The outer optional tells whether the blocking task ran, the inner one whether the file gave a
  // record.
  if (read && *read) {
    std::optional<State>& loaded = *read;
    state = std::move(*loaded);  // LastRequestStart starts again as none.
  }
  CheckLoadedState(state);
  // Set after the move above, which replaces the whole State, this flag included. It is also set
  // when nothing was read, so a damaged file is not tried again.
  state.Loaded = true;
}

Task<Logic::Expected<void>> SaveUpdateState(Platform::Runtime::Runtime& runtime, const State& state,
                                            std::filesystem::path cache_folder) {
  // Encoded here, under the caller's lock, so the blocking task works on its own bytes and does
  // not touch the State.
  std::optional<std::string> bytes = EncodeUpdateState(state);
  if (!bytes) co_return Logic::Fail(ErrorCodes::kHostedResources, "Update state exceeds its limit.");
  auto publish = [folder = std::move(cache_folder), bytes = std::move(*bytes)] {
    return Tracking::ResourceCache::PublishResourceCache(folder / kUpdateStateFileName, bytes);
  };
  auto written = co_await runtime.TryRunBlocking(std::move(publish));
  if (!written) co_return Logic::Unexpected(CacheTaskStopped());
  co_return std::move(*written);
}

Logic::CommandError CacheTaskStopped() {
  return Logic::NewCommandError(ErrorCodes::kHostedResources, "Resource cache task stopped.");
}

}  // namespace Desktop::HostedResources
