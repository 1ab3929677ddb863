// RegionalRefresh: the regional price job, its reporter and the scheduler.

#include "Desktop/Source/Market/RegionalRefresh.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "Desktop/Source/Market/HostedResources.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Catalogue/GrindTracker.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Desktop::MarketRefresh {

namespace {

using Logic::ErrorCodes::kMarketData;
using MarketHttp::IsCancelled;
using MarketHttp::kCancelledCode;
using Tracking::PriceRecords::MarketCandidate;
using Tracking::MarketData::CheckedRegionalSnapshot;

// In this file only the failed hand-over in SaveAndHandOver passes `cache_written` as true. The
// other failures keep the default, so their final message takes the retained suffix.
Logic::Unexpected<RefreshFailure> Failed(Logic::CommandError error, bool cache_written = false) {
  return Logic::Unexpected<RefreshFailure>(RefreshFailure{std::move(error), cache_written});
}

Logic::Unexpected<RefreshFailure> Failed(std::string_view code, std::string_view message) {
  return Failed(Logic::NewCommandError(code, message));
}

// The answer parsed and validated on the blocking pool; nothing when that
// step did not complete.
Task<std::optional<Logic::Expected<CheckedRegionalSnapshot>>> ParseOnBlockingPool(const RefreshOwner& owner,
                                                                                 std::string region, std::string body,
                                                                                 std::string refresh_time) {
  // The lambda owns its strings and its copy of AfterParse, so the pool thread reads nothing from
  // this coroutine's frame.
  auto parse = [region = std::move(region), body = std::move(body), refresh_time = std::move(refresh_time),
                after = owner.Options().AfterParse]() -> Logic::Expected<CheckedRegionalSnapshot> {
    // TRY leaves the lambda with the builder's error. The address is rebuilt from the region by
    // the same builder that RunRegionalPriceRefresh used for the download, so the parser gets the
    // source that was asked.
    const std::string source = TRY(Tracking::PriceServices::BuildGrindTrackerUrl(region));
    auto parsed = Tracking::GrindTracker::ParseCheckedGrindTrackerLoot(body, region, source, refresh_time);
    // Runs on the pool thread after the parse, whether that succeeded or failed, and before the
    // coroutine sees the result. An empty hook is skipped.
    if (after) after();
    return parsed;
  };
  co_return co_await owner.RunTime().TryRunBlocking(std::move(parse));
}

// The result has two layers, and the caller must check both: an empty optional means the pool step
// did not finish, an error inside it is the save's own.
Task<std::optional<Logic::Expected<void>>> SaveOnBlockingPool(const RefreshOwner& owner, std::filesystem::path folder,
                                                              CheckedRegionalSnapshot snapshot) {
  // Checked by the parse: saved without a second check.
  auto save = [folder = std::move(folder), snapshot = std::move(snapshot)] {
    return Tracking::MarketData::SaveRegionalCache(folder, snapshot);
  };
  co_return co_await owner.RunTime().TryRunBlocking(std::move(save));
}

// Saving and handing over; runs to its end once begun.
Task<RefreshResult> SaveAndHandOver(const std::string& region, const OwnerHandle& owner, std::filesystem::path folder,
                                    CheckedRegionalSnapshot snapshot) {
  owner->SetRegionPhase(region, AssetPhase::Saving, kSavingMessage);
  // Folder and snapshot are copied, not moved, because both are needed again below for the cache
  // path, the status and the hand-over.
  const auto saved = co_await SaveOnBlockingPool(*owner, folder, snapshot);
  if (!saved) co_return Failed(kMarketData, "Cache write stopped.");
  if (!*saved) co_return Failed(saved->error());
  // The snapshot goes into the status only once the save has succeeded; the Saving phase above
  // carries none, so a failed save does not present the new prices as current.
  owner->SetRegionPhase(region, AssetPhase::Updating, kUpdatingMessage, &snapshot.Snapshot());
  // Handed over with the parse's proof, so the tracker does not check it again.
  Tracking::MarketData::SavedRegionalCache written{Tracking::MarketData::RegionalCachePath(folder, region),
                                                   snapshot};
  const Logic::Expected<bool> taken = co_await owner->Tracker().NotifySavedMarketPrices(region, std::move(written));
  // The cache file is already replaced at this point, so the failure is marked and its message
  // takes the saved-but-not-applied suffix.
  if (!taken) co_return Failed(taken.error(), true);
  // False is not an error: the settings name another region. The cache stays written and the
  // refresh still completes, but no catalogue change is announced.
  if (*taken) {
    const std::string revision = owner->ReadMarketStatus(region).Revision;
    owner->NotifyCatalogueChanged(region, revision);
  }
  co_return RefreshResult{};
}

}  // namespace

std::string RefreshTime(const Platform::Runtime::Clock& clock) {
  return Tracking::Rfc3339::FormatSystemTimeUtc(clock.WallNow());
}

// Nothing is put between the two parts, so the suffix has to bring its own separator. "Cache write
// stopped." with CacheWritten false becomes that sentence directly followed by kRetainedSuffix.
std::string FailureMessage(const RefreshFailure& failure) {
  const std::string_view suffix = failure.CacheWritten ? kSavedNotAppliedSuffix : kRetainedSuffix;
  return failure.Error.Message + std::string(suffix);
}

namespace {

// The job's view of the owner, for one region.
HostedResources::RegionalRefreshHooks RegionalRefreshHooksOf(const std::string& region, const OwnerHandle& owner) {
  HostedResources::RegionalRefreshHooks hooks;
  hooks.Updater = owner->Updater();
  hooks.CacheFolder = owner->CacheFolder();
  // A plain pointer that keeps nothing alive, unlike the owner handles captured below: the run
  // time must outlast the job.
  hooks.Runtime = &owner->RunTime();
  hooks.Clock = owner->Options().Clock;
  // This and the following lambdas copy the region and the handle, since the references passed to
  // this function may end before the job calls the hooks.
  hooks.AddRegionWarning = [region, owner](std::string text) { owner->AddRegionWarning(region, text); };
  hooks.SetRegionUpdating = [region, owner](std::string message, const MarketCandidate& candidate) {
    owner->SetRegionPhase(region, AssetPhase::Updating, message, &candidate);
  };
  hooks.StartRegionDownload = [region, owner] { owner->StartRegionDownload(region); };
  hooks.BumpRegionRevision = [region, owner] { owner->BumpRegionRevision(region); };
  // The way back from the hosted-resource job to the plain price refresh. The lambda is no
  // coroutine: it copies region and handle into the task's own parameters, so the task does not
  // depend on the lambda's captures.
  hooks.RunRegionalPriceRefresh = [region, owner](CancelReceiver cancel) {
    return RunRegionalPriceRefresh(region, owner, std::move(cancel));
  };
  hooks.NotifyMarketPricesChanged = [region, owner] { return owner->Tracker().NotifyMarketPricesChanged(region); };
  hooks.NotifyBuffPricesChanged = [region, owner] { return owner->Tracker().NotifyBuffPricesChanged(region); };
  return hooks;
}

}  // namespace

Task<RefreshResult> UpdateRuntimeResources(std::string region, OwnerHandle owner, CancelReceiver cancel) {
  // The hooks copy the region, so they must be built before the next statement moves it into the
  // job.
  HostedResources::RegionalRefreshHooks hooks = RegionalRefreshHooksOf(region, owner);
  co_return co_await HostedResources::RunRegionalRefreshJob(std::move(region), std::move(hooks), std::move(cancel));
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<RefreshResult> RunRegionalPriceRefresh(std::string region, OwnerHandle owner, CancelReceiver cancel) {
  auto url = Tracking::PriceServices::BuildGrindTrackerUrl(region);
  if (!url) co_return Failed(url.error());
  MarketHttp::SourceRequest request{.Url = std::move(*url), .Timeout = kRegionalTimeout, .ByteLimit = kRegionalByteLimit};
  // The receiver is passed on without a move because it is consulted once more after the parse.
  Logic::Expected<std::string> body = co_await MarketHttp::FetchSource(owner->Client(), std::move(request), cancel);
  if (!body) co_return Failed(body.error());
  if (!owner->CacheFolder()) co_return Failed(kMarketData, "Assets unavailable.");
  std::filesystem::path folder = *owner->CacheFolder();
  // Taken after the download has ended and before the parse, so it marks when the answer was in
  // hand, not when the refresh was requested.
  std::string refresh_time = RefreshTime(*owner->Options().Clock);
  auto parsed = co_await ParseOnBlockingPool(*owner, region, std::move(*body), std::move(refresh_time));
  if (!parsed) co_return Failed(kMarketData, "Candidate parsing stopped.");
  if (!*parsed) co_return Failed(parsed->error());
  // The last look at cancellation: SaveAndHandOver gets no receiver. The code, not the text, is
  // what makes ReportRefreshOutcome choose the Cancelled phase.
  if (IsCancelled(cancel)) co_return Failed(kCancelledCode, "Refresh cancelled before save.");
  CheckedRegionalSnapshot snapshot = std::move(**parsed);
  // SaveAndHandOver takes region and owner by reference. Both live in this coroutine's frame,
  // which stays until the awaited task is done.
  co_return co_await SaveAndHandOver(region, owner, std::move(folder), std::move(snapshot));
}
#pragma GCC diagnostic pop

Task<void> RunRegionalRefreshTask(std::string region, OwnerHandle owner, CancelReceiver cancel,
                                  Platform::Channels::OneShotSender<RefreshResult> result) {
  // If this throws, the send below is skipped and the reporter's Receive comes back empty.
  RefreshResult outcome = co_await UpdateRuntimeResources(std::move(region), std::move(owner), std::move(cancel));
  result.Send(std::move(outcome));
}

Task<void> ReportRefreshOutcome(std::string region, Platform::Channels::OneShotReceiver<RefreshResult> result,
                                OwnerHandle owner) {
  std::optional<RefreshResult> ended = co_await result.Receive();
  // An empty result becomes an ordinary failure, so the region still reaches a final phase instead
  // of staying in its last one.
  RefreshResult outcome =
      ended ? std::move(*ended) : Failed(kMarketData, kTaskStoppedMessage);
  if (outcome) {
    // Complete also covers a region the tracker did not take because its settings name another
    // one.
    owner->SetRegionPhase(region, AssetPhase::Complete,
                          owner->HasHostedResourceUpdater() ? kHostedCheckMessage : kRefreshedMessage);
    co_return;
  }
  const AssetPhase phase = outcome.error().Error.Code == kCancelledCode ? AssetPhase::Cancelled : AssetPhase::Failed;
  owner->SetRegionPhase(region, phase, FailureMessage(outcome.error()));
}

std::chrono::seconds ScheduleStartDelay(std::uint64_t process_id) {
  // The result lies between 15 and 60 seconds. Process id 1000 gives 1000 mod 46 = 34, so 15 + 34
  // = 49 seconds.
  return kScheduleFirstDelay + std::chrono::seconds(process_id % kScheduleDelaySpread);
}

Task<void> RunMarketRefreshSchedule(OwnerHandle owner, ActivityLog::ActivityLog log) {
  // Must come before the guard below: a refused start took no count, so it must not give one back.
  if (!owner->TryBeginScheduler()) co_return;
  // Gives the count back however the schedule ends.
  struct SchedulerEnd {
    // Still valid in the destructor, because the handle is a coroutine parameter and parameters
    // outlive the locals.
    RefreshOwner& Owner;
    ~SchedulerEnd() { Owner.EndScheduler(); }
  } end{*owner};
  const RefreshOptions& options = owner->Options();
  const SchedulePace pace = options.Pace ? options.Pace : SchedulePace(MarketHttp::RaceCancellation);
  // Zero stands for "not set" and selects the real process id.
  const std::uint64_t pid = options.ProcessId != 0 ? options.ProcessId : Platform::ExecutablePath::CurrentProcessId();
  const Platform::Runtime::Duration first_delay = ScheduleStartDelay(pid);
  // The start delay is part of each round, so two requests lie at least delay plus period apart:
  // with a delay of 49 seconds, 49 + 4,500 = 4,549 seconds.
  for (;;) {
    if (owner->IsClosing()) co_return;
    const MarketHttp::RaceOutcome delayed = co_await pace(owner->OwnerCancellation(), first_delay);
    if (delayed == MarketHttp::RaceOutcome::Cancelled) co_return;
    // Read anew in each round, so a region changed in the settings is used from the next request
    // on.
    const Logic::Expected<std::string> region = co_await owner->Tracker().ReadSettingsRegion();
    if (!region) co_return;
    // This only asks for the refresh. Its outcome goes to ReportRefreshOutcome; just a refusal to
    // start comes back here.
    const auto requested = owner->RequestRegionalRefresh(*region);
    if (!requested) log.LogActivityError(kScheduleContext, requested.error());
    const Platform::Runtime::Duration period = kSchedulePeriod;
    const MarketHttp::RaceOutcome waited = co_await pace(owner->OwnerCancellation(), period);
    if (waited == MarketHttp::RaceOutcome::Cancelled) co_return;
  }
}

// The coroutine copies handle and log into its frame, so the caller's objects need not outlive
// this call. A start that TryBeginScheduler refuses ends at once.
void StartMarketScheduler(const OwnerHandle& owner, const ActivityLog::ActivityLog& log) {
  owner->Spawn(RunMarketRefreshSchedule(owner, log));
}

}  // namespace Desktop::MarketRefresh
