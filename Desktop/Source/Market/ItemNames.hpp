#pragma once
// ItemNames: `UpdateItemNames`, the background task that looks up the names
// of the loot items the tracking engine cannot name, on their pages of the
// item database: at most four a cycle, in ascending id order, each id at most
// once a minute. A name found is cached ("<cache>/item-names/<id>.txt") and
// handed to the tracking worker, which republishes. The task pauses while a
// close is under way and ends only when its client cannot be built or the
// worker has stopped; nobody waits for it. Thread: a task of the run time;
// the save runs on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

namespace Desktop::ItemNames {

using Platform::Runtime::Task;

inline constexpr std::size_t kMaxLookupsPerCycle = 4;
inline constexpr std::chrono::seconds kRetryInterval{60};
inline constexpr std::chrono::seconds kCyclePause{5};
inline constexpr std::chrono::seconds kLatchPause{1};
inline constexpr std::chrono::seconds kPageTimeout{15};
inline constexpr std::uint64_t kMaxPageBytes = 2'097'152;

// Waits until the task may go on; false ends it. The program waits on the
// run time (PauseFor); tests step the task by hand.
using NamePace = std::function<Task<bool>()>;
NamePace PauseFor(Platform::Runtime::Duration duration);

using ClientBuilder = std::function<Logic::Expected<MarketHttp::MetadataHttpClient>()>;

struct NameTaskServices {
  Platform::Runtime::Runtime& Runtime;
  Tracking::Worker::TrackingWorker Worker;
  std::optional<std::filesystem::path> CacheFolder;  // None: names are not cached.
  CloseLatch::LatchHandle Latch;
  ClientBuilder BuildClient;                              // The task's own client.
  std::shared_ptr<const Platform::Runtime::Clock> Clock;  // When each id was tried.
  NamePace CyclePause = PauseFor(kCyclePause);
  NamePace LatchPause = PauseFor(kLatchPause);
};

// For the life of the program (see above). A Read answered "Busy" skips the
// cycle; only "WorkerStopped" ends the task.
Task<void> UpdateItemNames(NameTaskServices services);

// When each id was last tried; entries are never removed.
using AttemptTimes = std::map<std::uint32_t, Platform::Runtime::SteadyTime>;

// The ids to look up now: the loot rows without a name whose id was not tried
// within the last minute, ascending, at most four.
std::vector<std::uint32_t> DueItemIds(const std::vector<Tracking::PageRecords::LootRow>& loot,
                                      const AttemptTimes& attempts, Platform::Runtime::SteadyTime now);

}  // namespace Desktop::ItemNames
