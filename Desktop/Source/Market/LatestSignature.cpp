// LatestSignature: cooldown, forced manifest check, set installation, restart test.

#include "Desktop/Source/Market/LatestSignature.hpp"

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Source/Market/ResourceSets.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/JsonQuote.hpp"

namespace Desktop::HostedResources {
namespace {

using Logic::Expected;

// Runs one signature check asked for by the user. The outer coroutine tests the window label and
// does the logging; the inner one registers a job, takes the update-state lock, starts the
// cooldown, fetches the manifest, installs its resource set and compares that set with the
// resource locations. One state object, loaded under the lock, is handed on to the save, the fetch
// and the installation, so these steps must stay in order while the lock is held.
constexpr std::string_view kRestartMessage = "Latest signature downloaded and verified. Restart Dravel to apply it.";
constexpr std::string_view kCurrentMessage = "You are already using the latest signature.";

}  // namespace

std::string SignatureUpdateJson(const SignatureUpdate& update) {
  // The flag is written as a bare literal and only the message goes through the quoting function,
  // which has to supply the surrounding quotation marks because none are added here.
  return std::string(R"({"RestartRequired":)") + (update.RestartRequired ? "true" : "false") + R"(,"Message":)" +
         Logic::JsonQuote::QuoteJsonString(update.Message) + "}";
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Everything between the registration and the reply; the lock and the
// registration end with it, before anything is logged.
Task<Expected<SignatureUpdate>> CheckLatestSignature(SignatureOwner owner) {
  // Declared before the lock, so it is destroyed after it: the state is unlocked before the owner
  // stops counting this job. Registering first also turns a call away during a close without
  // waiting for the lock.
  Expected<ActiveJob> job = owner.RegisterActiveJob();
  if (!job) co_return Logic::Unexpected(std::move(job).error());
  if (!owner.Updater) co_return Logic::Fail(ErrorCodes::kMarketData, "Hosted resource updates are unavailable.");
  // Refers into `owner`, a by-value parameter kept in the coroutine frame, so it stays valid
  // across the awaits below.
  const HostedResourceUpdater& updater = *owner.Updater;
  UpdateStateLock::Held held = co_await updater.Lock.Acquire();
  State& state = *held;
  co_await LoadUpdateState(*updater.Runtime, state, updater.CacheFolder);

  // Read after the lock is held, so a call that queued behind another one is measured against the
  // cooldown the other has just set.
  const std::int64_t now = UnixNow(*updater.Seams.Clock);
  if (InForce(state.NextSignatureCheck, now))
    co_return Logic::Fail(ErrorCodes::kSignatureCooldown, "Please wait a minute before checking the signature again.");
  // Set before the network is touched: a failed attempt still counts.
  state.NextSignatureCheck = now + kSignatureCooldown;
  // Clears the time of the next ordinary check, so that it does not hold back the forced fetch
  // below.
  state.NextCheck = 0;
  // If the cooldown cannot be saved, the attempt ends here, before a request is sent.
  Expected<void> saved = co_await SaveUpdateState(*updater.Runtime, state, updater.CacheFolder);
  if (!saved) co_return Logic::Unexpected(std::move(saved).error());

  Expected<Tracking::ResourceDocuments::Manifest> manifest = co_await FetchHostedManifest(updater, state, owner.Cancel);
  if (!manifest) co_return Logic::Unexpected(std::move(manifest).error());
  Expected<bool> installed = co_await InstallRuntimeResourceSet(updater, state, *manifest, owner.Cancel);
  if (!installed) co_return Logic::Unexpected(std::move(installed).error());

  // Both captures are copies made after the installation, so the blocking task owns what it
  // compares.
  auto differ = [locations = updater.Seams.Locations(), resources = manifest->Resources] {
    return Tracking::RuntimeResources::RuntimeResourcesDiffer(locations, resources);
  };
  std::optional<bool> restart = co_await updater.Runtime->TryRunBlocking(std::move(differ));
  // Empty means that the comparison gave no result, which differs from false, the answer that
  // nothing has changed.
  if (!restart) co_return Logic::Unexpected(CacheTaskStopped());
  co_return SignatureUpdate{.RestartRequired = *restart,
                            .Message = std::string(*restart ? kRestartMessage : kCurrentMessage)};
}

}  // namespace

Task<Expected<SignatureUpdate>> FetchLatestSignature(std::string window_label, SignatureOwner owner,
                                                     ActivityLog::ActivityLog log) {
  if (window_label != "main")
    co_return Logic::Fail(ErrorCodes::kCommandRejected, "Capture settings are restricted to the main window.");
  log.AppendActivity("Info", "Checking for the latest loot signature.");
  Expected<SignatureUpdate> update = co_await CheckLatestSignature(std::move(owner));
  if (update) {
    log.AppendActivity("Info", update->Message);
  } else {
    log.LogActivityError("Signature update failed.", update.error());
  }
  co_return update;
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
