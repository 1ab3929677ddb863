#pragma once
// ItemIcons: every item icon a page shows. `ServeItemIcon` answers one
// "venk-icon" request from the icon cache, the built-in icons or a download
// made on demand; `DownloadHostedIcons` makes sure an icon ends up in the
// cache: one download per key at a time, a failure remembered for a minute,
// at most four downloads at once, the resource host's mirror first, then the
// icon host or, for an item's own icon, the image its item-database page
// names. Thread: tasks of the run time; file work and image checks on the
// blocking pool.
//
//   IconOwner owner = NewIconOwner(updater);    // At start-up, once.
//   runtime.Spawn(ServeItemIcon(key, services, std::move(responder)));

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Desktop::ItemIcons {

using MarketHttp::CancelReceiver;
using Platform::Runtime::Task;

inline constexpr std::size_t kDownloadsAtOnce = 4;
inline constexpr std::chrono::seconds kFailureMemory{60};
inline constexpr std::chrono::seconds kSourceTimeout{15};
inline constexpr std::uint64_t kMaxSourceBytes = 2'097'152;
inline constexpr std::uint64_t kMaxItemPageBytes = 2'097'152;
inline constexpr std::string_view kIconLogKey = "Icons";
inline constexpr std::string_view kIconCacheControl = "private, max-age=3600";

// The work on one key: one attempt at a time, and how the last one ended.
struct IconKeyEntry {
  Platform::Channels::Semaphore Lock{1};
  struct Attempt {
    Platform::Runtime::SteadyTime EndedAt;
    std::optional<Logic::CommandError> Error;  // None: it succeeded.
  };
  std::mutex Mutex;
  std::optional<Attempt> LastAttempt;  // Guarded by Mutex.
};

// The keys' entries (created on first use, kept for the run) and the permits.
class IconDownloadState {
 public:
  explicit IconDownloadState(std::size_t permits = kDownloadsAtOnce) : permits_(permits) {}
  IconDownloadState(const IconDownloadState&) = delete;
  IconDownloadState& operator=(const IconDownloadState&) = delete;

  // The key's entry; the table's mutex is held only to find or add it.
  std::shared_ptr<IconKeyEntry> Entry(const std::string& key);
  const Platform::Channels::Semaphore& Permits() const { return permits_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<IconKeyEntry>> in_flight_;  // Guarded by mutex_.
  Platform::Channels::Semaphore permits_;
};

// The icon part of the refresh owner: the resource provider once configured
// (without one a download goes straight to the outside source).
struct IconOwner {
  std::optional<HostedResources::HostedResourceUpdater> Provider;
  std::shared_ptr<IconDownloadState> Downloads;
};

// An icon owner of a new download state alone, as the refresh owner starts.
IconOwner NewIconDownloadState();
// The one the resource provider's configuration installs.
IconOwner NewIconOwner(HostedResources::HostedResourceUpdater provider);

// What a download uses of the refresh owner.
struct DownloadServices {
  Platform::Runtime::Runtime* Runtime = nullptr;
  MarketHttp::MetadataHttpClient Client;
  CancelReceiver Cancel;
  std::shared_ptr<const Platform::Runtime::Clock> Clock;  // Monotonic time of the attempts.
  std::function<void()> AfterFetch;  // Tests: runs once the bytes are in, before the save.
};

// Success: the key's file is in the icon cache. Errors: "Cancelled" "Icon
// download cancelled." / "Icon download cancelled before save.",
// "IconDownload" "Icon downloads stopped." / "Icon validation stopped." /
// "Icon save stopped.", and those of the fetches, the page, the images and
// the save.
Task<Logic::Expected<void>> DownloadHostedIcons(const IconOwner& owner, std::filesystem::path cache_folder,
                                                Tracking::IconKeys::IconSource source, DownloadServices services);

// The image at the URL in the wanted format ("png", "webp").
Task<Logic::Expected<std::string>> ValidateDownloadedIcon(const DownloadServices& services, std::string url,
                                                          std::string wanted);

// The icon path an item page's JSON-LD block names for the item, below
// "new_icon/". "MarketData": "Item metadata exceeds its byte limit.",
// "Invalid item metadata encoding.", "No matching item icon in Quillmere
// metadata.", and the errors of ResolveIconPath.
Logic::Expected<std::string> ParseItemIconPage(std::string_view page, std::uint32_t id);

// The refresh owner's active-job registration: nothing while the owner is
// closing; otherwise a token that counts as one active job until dropped.
using JobToken = std::shared_ptr<void>;
using RegisterJob = std::function<std::optional<JobToken>()>;

// What one answer uses: the refresh owner's parts, the tracking worker's icon
// request list and the activity log.
struct IconServices {
  std::optional<std::filesystem::path> CacheFolder;
  std::shared_ptr<const IconOwner> Owner;
  DownloadServices Downloads;
  RegisterJob Register;
  std::function<Task<Logic::Expected<std::vector<std::string>>>()> RequestIconList;
  std::shared_ptr<const ActivityLog::ActivityLog> Log;
};

// Answers one request; never fails: every error is an empty 404.
Task<void> ServeItemIcon(std::string key, IconServices services, Platform::Shell::SchemeResponder responder);

// The icon that ServeItemIcon answers with, or its error (no log, no answer).
Task<Logic::Expected<std::string>> LoadItemIcon(std::string key, const IconServices& services);

// The services of one answer from the refresh owner (its cache folder,
// client, cancellation, job count and icon part), the tracking worker's icon
// request list and the activity log.
IconServices IconServicesOf(MarketRefresh::OwnerHandle refresh, Tracking::Worker::TrackingWorker worker,
                            std::shared_ptr<const ActivityLog::ActivityLog> log);

}  // namespace Desktop::ItemIcons
