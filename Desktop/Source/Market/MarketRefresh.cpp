// MarketRefresh: the owner's region map, requests, job registration and close.

#include "Desktop/Source/Market/MarketRefresh.hpp"

#include <limits>
#include <utility>

#include "Desktop/Source/Market/ConsumableRefresh.hpp"
#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"

namespace Desktop::MarketRefresh {

namespace {

using Logic::ErrorCodes::kMarketData;
using Logic::MarketRegions::ValidateMarketRegion;

// Largest revision a region can hold, 18446744073709551615. The two ways of raising a revision
// treat it differently: AdvanceRevision stays at it, while RequestRegionalRefresh answers with an
// error.
constexpr std::uint64_t kMaxRevision = std::numeric_limits<std::uint64_t>::max();

// Keeps the sending half only; receivers are made later with Subscribe. The signal starts at
// false, so a new job is not cancelled from the outset.
Platform::Channels::WatchSender<bool> NewCancellation() { return Platform::Channels::MakeWatch<bool>(false).first; }

std::shared_ptr<Platform::Channels::WatchSender<bool>> NewSharedCancellation() {
  return std::make_shared<Platform::Channels::WatchSender<bool>>(NewCancellation());
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a phase added
// without a name. The return after it covers a value outside the enumerators.
std::string_view AssetPhaseName(AssetPhase phase) {
  switch (phase) {
    case AssetPhase::Idle: return "Idle";
    case AssetPhase::Downloading: return "Downloading";
    case AssetPhase::Saving: return "Saving";
    case AssetPhase::Updating: return "Updating";
    case AssetPhase::Complete: return "Complete";
    case AssetPhase::Failed: return "Failed";
    case AssetPhase::Cancelled: return "Cancelled";
  }
  return "Idle";
}

// Two decisions rest on this set: RequestRegionalRefresh starts nothing while the phase is active,
// and IsIdle holds back the close. A new working phase has to be added here, or a second refresh
// could start beside the first.
bool IsActivePhase(AssetPhase phase) {
  return phase == AssetPhase::Downloading || phase == AssetPhase::Saving || phase == AssetPhase::Updating;
}

// For example "41" gives "42" and "x" gives "1". At the largest value the text comes back as it
// was given, so a job's report cannot fail because of the revision.
std::string AdvanceRevision(std::string_view revision) {
  const auto value = Logic::DecimalText::ParseDecimalU64(revision);
  if (!value) return "1";
  if (*value == kMaxRevision) return std::string(revision);
  return Logic::DecimalText::FormatDecimalU64(*value + 1);
}

ActivityLog::MarketStatusLines MarketStatusLinesOf(const MarketStatus& status) {
  return ActivityLog::MarketStatusLines{.Region = status.Region,
                                        .Phase = AssetPhaseName(status.Phase),
                                        .ItemCount = status.ItemCount,
                                        .Message = status.Message,
                                        .Warnings = status.Warnings};
}

RefreshOwner::RefreshOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
                           std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client,
                           Notifiers notifiers, RefreshOptions options)
    : runtime_(runtime),
      cache_folder_(std::move(cache_folder)),
      tracker_(std::move(tracker)),
      client_(std::move(client)),
      notifiers_(std::move(notifiers)),
      options_(std::move(options)),
      resource_provider_(std::make_shared<const ItemIcons::IconOwner>(ItemIcons::NewIconDownloadState())),
      owner_cancel_(NewCancellation()) {
  // The map gets its keys only here and nothing erases them, so a failed FindEntry means the text
  // is not one of kMarketRegions.
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    MarketStatus status{.Region = std::string(region), .Message = std::string(kCachedMessage)};
    regions_.emplace(std::string(region), RegionRefreshEntry{std::move(status), NewSharedCancellation()});
  }
}

CachedRegions LoadCachedRegions(const std::optional<std::filesystem::path>& cache_folder) {
  // An empty span has no index to offer, so every region is read from the folder.
  return LoadCachedRegions(cache_folder, {});
}

CachedRegions LoadCachedRegions(const std::optional<std::filesystem::path>& cache_folder,
                                std::span<std::optional<Tracking::PriceRecords::MarketCandidate>> read_already) {
  CachedRegions cached;
  if (!cache_folder) return cached;
  constexpr auto& kRegions = Logic::MarketRegions::kMarketRegions;
  for (size_t index = 0; index < kRegions.size(); ++index) {
    // A region comes from memory only if its index lies inside the span and its slot is set;
    // otherwise its file is read. With two slots of which only the first is set, index 0 is moved
    // out and index 1 onwards is loaded. A used slot stays engaged but its contents are gone, so
    // the caller must not read it again.
    std::optional<Tracking::PriceRecords::MarketCandidate>* known =
        index < read_already.size() && read_already[index] ? &read_already[index] : nullptr;
    if (known != nullptr) {
      cached.emplace_back(std::string(kRegions[index]), std::move(**known));
    } else if (auto data = Tracking::MarketData::LoadRegionalCache(*cache_folder, kRegions[index])) {
      cached.emplace_back(std::string(kRegions[index]), std::move(*data));
    }
  }
  return cached;
}

OwnerHandle CreateMarketDataOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
                                  std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client,
                                  RefreshOwner::Notifiers notifiers, RefreshOptions options) {
  // Has to come before the call below, which moves cache_folder away.
  const CachedRegions cached = LoadCachedRegions(cache_folder);
  return CreateMarketDataOwner(runtime, std::move(cache_folder), std::move(tracker), std::move(client),
                               std::move(notifiers), std::move(options), cached);
}

OwnerHandle CreateMarketDataOwner(Platform::Runtime::Runtime& runtime, std::optional<std::filesystem::path> cache_folder,
                                  std::shared_ptr<MarketTracker> tracker, MarketHttp::MetadataHttpClient client,
                                  RefreshOwner::Notifiers notifiers, RefreshOptions options,
                                  const CachedRegions& cached) {
  auto owner = std::make_shared<RefreshOwner>(runtime, std::move(cache_folder), std::move(tracker), std::move(client),
                                              std::move(notifiers), std::move(options));
  // Seeding before the handle is returned matters to ReadOrStartRegionRefresh: an Idle region
  // still showing zero items would be downloaded although its cache is usable.
  owner->SeedCachedData(cached);
  return owner;
}

// Only the time and the item count are filled in; phase, revision and message stay as the
// constructor set them. Regions unknown to the map are skipped.
void RefreshOwner::SeedCachedData(
    const std::vector<std::pair<std::string, Tracking::PriceRecords::MarketCandidate>>& cached) {
  std::lock_guard lock(regions_mutex_);
  for (const auto& [region, data] : cached) {
    RegionRefreshEntry* entry = FindEntry(region);
    if (entry == nullptr) continue;
    entry->Status.UpdatedAt = data.UpdatedAt;
    entry->Status.ItemCount = data.ItemCount;
  }
}

// Replaces the status alone; the entry keeps its cancellation sender.
void RefreshOwner::OverrideRegionStatus(const MarketStatus& status) {
  std::lock_guard lock(regions_mutex_);
  if (RegionRefreshEntry* entry = FindEntry(status.Region)) entry->Status = status;
}

// The pointer stays valid because entries are never erased, but what it points to may be read or
// changed only while the caller still holds regions_mutex_.
RefreshOwner::RegionRefreshEntry* RefreshOwner::FindEntry(std::string_view region) {
  const auto found = regions_.find(region);
  return found == regions_.end() ? nullptr : &found->second;
}

// The notifier may be unset, and calling an empty std::function throws.
void RefreshOwner::Publish(const MarketStatus& status) const {
  if (notifiers_.Status) notifiers_.Status(status);
}

Logic::Expected<MarketStatus> RefreshOwner::RequestRegionalRefresh(std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  MarketStatus published;
  CancelReceiver cancel = owner_cancel_.Subscribe();  // Replaced below by the region's own.
  SharedCancel replaced;  // Dropped once the locks are released.
  {
    // The owner lock is held from the closing check until the phase is Downloading and the new
    // sender is in place. Once BeginClosing has returned, an accepted request is therefore visible
    // to IsIdle through its phase, and CancelRegionJobs finds its sender.
    std::lock_guard owner_lock(owner_mutex_);
    if (closing_) return Logic::Fail(kMarketData, "Refresh owner is closing.");
    if (!cache_folder_) return Logic::Fail(kMarketData, "Asset directory unavailable.");
    std::lock_guard regions_lock(regions_mutex_);
    RegionRefreshEntry* entry = FindEntry(region);
    if (entry == nullptr) return Logic::Fail(kMarketData, "Unknown region.");
    // Returns before the sender is exchanged, so CancelRegionalRefresh still reaches the job that
    // is running.
    if (IsActivePhase(entry->Status.Phase)) return entry->Status;
    // The old sender may already read true from an earlier cancel or close, which would stop the
    // new job at once. Each accepted refresh therefore gets a fresh signal.
    replaced = std::exchange(entry->Cancel, NewSharedCancellation());
    const std::uint64_t revision = TRY(Logic::DecimalText::ParseDecimalU64(entry->Status.Revision));
    if (revision == kMaxRevision) return Logic::Fail(kMarketData, "Refresh revision overflow.");
    MarketStatus& status = entry->Status;
    status.Revision = Logic::DecimalText::FormatDecimalU64(revision + 1);
    status.Phase = AssetPhase::Downloading;
    status.Warnings.clear();
    status.Message = std::string(kDownloadingMessage);
    status.RetryAt.reset();
    published = status;
    cancel = entry->Cancel->Subscribe();
  }
  // Published before the job is spawned, so the job cannot report a later phase ahead of this
  // Downloading status.
  Publish(published);
  // Without an updater this goes straight to StartRegionDownload, so consumable prices are asked
  // for along with the regional ones and the call does not lead back here.
  if (!HasHostedResourceUpdater()) ReadCatalogueMarket(region);
  SpawnRegionalRefresh(published.Region, std::move(cancel));
  return published;
}

void RefreshOwner::SpawnRegionalRefresh(const std::string& region, CancelReceiver cancel) {
  // The one-shot channel joins the two tasks: the refresh holds the sending end and the reporter
  // the receiving end. Both hold the owner's handle, so it outlives them.
  auto [result_to, result] = Platform::Channels::MakeOneShot<RefreshResult>();
  const OwnerHandle self = shared_from_this();
  Spawn(RunRegionalRefreshTask(region, self, std::move(cancel), std::move(result_to)));
  Spawn(ReportRefreshOutcome(region, std::move(result), self));
}

Logic::Expected<MarketStatus> RefreshOwner::ReadOrStartRegionRefresh(std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  MarketStatus status = ReadMarketStatus(region);
  // A region that Failed or was Cancelled with zero items is only read, so repeated reads do not
  // restart a failing download. The status was copied under a lock since released; if another
  // caller starts the refresh in between, RequestRegionalRefresh sees the active phase and returns
  // that status.
  if (status.ItemCount == 0 && status.Phase == AssetPhase::Idle) return RequestRegionalRefresh(region);
  return status;
}

MarketStatus RefreshOwner::ReadMarketStatus(std::string_view region) const {
  std::lock_guard lock(regions_mutex_);
  auto found = regions_.find(region);
  // The result is used without a second check, so "NA" must remain one of kMarketRegions.
  if (found == regions_.end()) found = regions_.find(std::string_view("NA"));
  return found->second.Status;
}

Logic::Expected<void> RefreshOwner::CancelRegionalRefresh(std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  SharedCancel cancel;
  {
    std::lock_guard lock(regions_mutex_);
    if (RegionRefreshEntry* entry = FindEntry(region)) cancel = entry->Cancel;
  }
  // Cancelling a region at rest does not affect its next refresh, because RequestRegionalRefresh
  // puts in a new sender.
  if (cancel) cancel->Set(true);
  return {};
}

void RefreshOwner::ReadCatalogueMarket(std::string_view region) {
  if (!HasHostedResourceUpdater()) {
    StartRegionDownload(region);
    return;
  }
  Logic::IgnoreError(ReadOrStartRegionRefresh(region), "a catalogue read only makes sure prices are on their way");
}

void RefreshOwner::StartRegionDownload(std::string_view region) {
  // Only gives the variable a value; the job's own receiver replaces it before the spawn.
  CancelReceiver cancel = owner_cancel_.Subscribe();
  {
    std::lock_guard owner_lock(owner_mutex_);
    if (!ValidateMarketRegion(region) || !cache_folder_ || closing_) return;
    const Platform::Runtime::SteadyTime now = options_.Clock->Now();
    std::lock_guard jobs_lock(jobs_mutex_);
    if (consumable_jobs_.contains(region)) return;
    std::lock_guard starts_lock(starts_mutex_);
    // The cast drops fractions: 299.9 s counts as 299 and is refused, while 300.0 s passes. A
    // region with no recorded start passes at once.
    if (const auto last = consumable_starts_.find(region); last != consumable_starts_.end()) {
      // Another start once 300 whole seconds have passed.
      if (std::chrono::duration_cast<std::chrono::seconds>(now - last->second) < kConsumableStartSpacing) return;
    }
    // The start is recorded, not the end, and EndConsumableJob leaves it in place, so a job that
    // fails quickly still waits out the spacing.
    consumable_starts_[std::string(region)] = now;
    SharedCancel job = NewSharedCancellation();
    cancel = job->Subscribe();
    consumable_jobs_.emplace(std::string(region), std::move(job));
    // Counted while the owner lock is held, so ResetMarketCancellation cannot see zero and reopen
    // the owner between the closing check and this line.
    ++active_jobs_;
  }
  // Spawned after the locks: a task may start running on this very thread.
  std::string job_region(region);
  OwnerHandle self = shared_from_this();
  Spawn(ReportConsumableRefreshOutcome(std::move(job_region), std::move(self), std::move(cancel)));
}

// Call exactly once for each job StartRegionDownload began: the count falls even if no entry is
// found. The entry goes first, so a count of zero means no counted job still has one.
void RefreshOwner::EndConsumableJob(const std::string& region) {
  SharedCancel ended;
  {
    std::lock_guard lock(jobs_mutex_);
    if (const auto found = consumable_jobs_.find(region); found != consumable_jobs_.end()) {
      ended = std::move(found->second);
      consumable_jobs_.erase(found);
    }
  }
  ended.reset();
  --active_jobs_;
}

bool RefreshOwner::HasConsumableJob(std::string_view region) {
  std::lock_guard lock(jobs_mutex_);
  return consumable_jobs_.contains(region);
}

// Without data the previous time and item count remain, so a report of failure still describes the
// prices in use. Each call raises the revision, for instance from "1" to "2", even if the phase is
// unchanged.
void RefreshOwner::SetRegionPhase(std::string_view region, AssetPhase phase, std::string_view message,
                                  const Tracking::PriceRecords::MarketCandidate* data) {
  MarketStatus published;
  {
    std::lock_guard lock(regions_mutex_);
    RegionRefreshEntry* entry = FindEntry(region);
    if (entry == nullptr) return;
    MarketStatus& status = entry->Status;
    status.Phase = phase;
    status.Message = std::string(message);
    status.Revision = AdvanceRevision(status.Revision);
    if (data != nullptr) {
      status.UpdatedAt = data->UpdatedAt;
      status.ItemCount = data->ItemCount;
    }
    published = status;
  }
  Publish(published);
}

// The published copy carries the full list of warnings, not just the new one.
void RefreshOwner::AddRegionWarning(std::string_view region, std::string_view warning) {
  MarketStatus published;
  {
    std::lock_guard lock(regions_mutex_);
    RegionRefreshEntry* entry = FindEntry(region);
    if (entry == nullptr) return;
    entry->Status.Warnings.emplace_back(warning);
    published = entry->Status;
  }
  Publish(published);
}

// Tells the catalogue notifier only; the status notifier is not called for this change.
void RefreshOwner::BumpRegionRevision(std::string_view region) {
  std::string revision;
  {
    std::lock_guard lock(regions_mutex_);
    RegionRefreshEntry* entry = FindEntry(region);
    if (entry == nullptr) return;
    entry->Status.Revision = AdvanceRevision(entry->Status.Revision);
    revision = entry->Status.Revision;
  }
  NotifyCatalogueChanged(std::string(region), revision);
}

void RefreshOwner::NotifyCatalogueChanged(const std::string& region, const std::string& revision) const {
  if (notifiers_.Catalogue) notifiers_.Catalogue(region, revision);
}

// Check and count share one lock, as in the other places that add a job. After BeginClosing
// returns, the count can therefore only fall until the owner is reopened.
Logic::Expected<void> RefreshOwner::RegisterActiveJob() {
  std::lock_guard lock(owner_mutex_);
  if (closing_) return Logic::Fail(kMarketData, "Application is closing.");
  ++active_jobs_;
  return {};
}

void RefreshOwner::EndActiveJob() { --active_jobs_; }

void RefreshOwner::BeginClosing() {
  std::lock_guard lock(owner_mutex_);
  closing_ = true;
}

std::optional<std::shared_ptr<void>> RefreshOwner::TryBeginJob() {
  std::lock_guard lock(owner_mutex_);
  if (closing_) return std::nullopt;
  ++active_jobs_;
  // The allocated char carries no data; the deleter does the work, giving the count back when the
  // last copy goes. It holds the owner's handle, so the counter still exists then.
  return std::shared_ptr<void>(new char(0), [owner = shared_from_this()](char* token) {
    delete token;
    --owner->active_jobs_;
  });
}

bool RefreshOwner::IsClosing() const {
  std::lock_guard lock(owner_mutex_);
  return closing_;
}

// Call after BeginClosing; otherwise a job could start once the senders have been copied and miss
// the signal. Consumable and regional jobs listen to their own senders, so setting owner_cancel_
// alone would not reach them.
void RefreshOwner::CancelRegionJobs() {
  owner_cancel_.Set(true);
  std::vector<SharedCancel> cancels;
  {
    std::lock_guard lock(jobs_mutex_);
    for (const auto& [region, job] : consumable_jobs_) cancels.push_back(job);
  }
  {
    std::lock_guard lock(regions_mutex_);
    for (const auto& [region, entry] : regions_) cancels.push_back(entry.Cancel);
  }
  for (const SharedCancel& cancel : cancels) cancel->Set(true);
}

void RefreshOwner::ResetMarketCancellation() {
  {
    std::lock_guard lock(owner_mutex_);
    // Any job still counted leaves the owner closed and its cancellation set. The regions' senders
    // are not reset here, since the next request replaces them.
    if (active_jobs_.load() != 0) return;
    closing_ = false;
  }
  owner_cancel_.Set(false);
}

// Regional refreshes are recognised by their phase, because RequestRegionalRefresh adds nothing to
// the count; other jobs are recognised by the count. The answer is lasting only after
// BeginClosing, since otherwise a job may start right after it.
bool RefreshOwner::IsIdle() const {
  {
    std::lock_guard lock(regions_mutex_);
    for (const auto& [region, entry] : regions_)
      if (IsActivePhase(entry.Status.Phase)) return false;
  }
  return active_jobs_.load() == 0;
}

bool RefreshOwner::TryBeginScheduler() {
  std::lock_guard lock(owner_mutex_);
  if (!HasHostedResourceUpdater() || closing_) return false;
  // exchange returns the earlier value, so of two callers only the first gets false and goes on.
  // It comes after the other checks so that a refused call does not leave the flag set.
  if (scheduler_running_.exchange(true)) return false;
  ++active_jobs_;
  return true;
}

// Pairs with one successful TryBeginScheduler. The flag is cleared before the count falls, so an
// owner reopened at zero can start its scheduler again.
void RefreshOwner::EndScheduler() {
  scheduler_running_ = false;
  --active_jobs_;
}

Logic::Expected<void> ConfigureResourceProvider(const OwnerHandle& owner, HostedResources::HostedSeams seams) {
  // Jobs copy the updater when they start: it may change only while no
  // other handle can reach the owner.
  if (owner.use_count() != 1)
    return Logic::Fail(kMarketData, "Resource provider must be configured before sharing the owner.");
  // Both checks come before the first write, so on either error the owner keeps its original icon
  // owner and has no updater.
  if (!owner->cache_folder_) return Logic::Fail(kMarketData, "Resource cache directory unavailable.");
  owner->updater_ =
      HostedResources::NewHostedResourceUpdater(owner->runtime_, *owner->cache_folder_, owner->client_, std::move(seams));
  // The icon owner is built from a copy of this updater, so that icon
  // downloads share its update state and client; the first one goes.
  owner->resource_provider_ = std::make_shared<const ItemIcons::IconOwner>(ItemIcons::NewIconOwner(*owner->updater_));
  return {};
}

}  // namespace Desktop::MarketRefresh
