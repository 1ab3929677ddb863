#pragma once
// HostedResourceUpdater: the hosted-resource context the refresh owner holds
// once configured at start-up: the cache folder, the shared HTTP client, the
// update-state lock and the seams of its operations (time, process id,
// request spacing, where the capture worker and the runtime resources are).
// Copies share the one State and client. Built on the main thread before the
// owner is shared; then used by tasks of the run time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Source/Market/RefreshFailure.hpp"
#include "Desktop/Source/Market/UpdateState.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

namespace Desktop::HostedResources {

using MarketHttp::CancelReceiver;
using Platform::Runtime::Duration;

inline constexpr std::chrono::seconds kSignatureDeadline{5};

// Waits out the spacing between two requests to the host unless cancelled
// first (the program: MarketHttp::RaceCancellation; tests: a recorder).
using SpacingWait = std::function<Task<MarketHttp::RaceOutcome>(CancelReceiver, Duration)>;

// The two hosted price snapshots of a region.
enum class SnapshotKind { Market, Consumable };

struct HostedSeams {
  // Calendar time (Unix seconds and the sub-second jitter) and the monotonic
  // time of request starts.
  std::shared_ptr<const Platform::Runtime::Clock> Clock = std::make_shared<Platform::Runtime::SystemClock>();
  std::uint32_t ProcessId = 0;
  SpacingWait Spacing = MarketHttp::RaceCancellation;
  std::function<Logic::Expected<std::filesystem::path>()> LocateCaptureExecutable;
  std::function<Tracking::RuntimeResources::ResourceLocations()> Locations =
      Tracking::RuntimeResources::CurrentLocations;
  Duration SignatureDeadline = kSignatureDeadline;  // Measured from before the spawn.
  // The capture worker's verdict on a staged signature; empty: ValidateLootSignature
  // with the seams above (tests put a verdict of their own here).
  std::function<Task<Logic::Expected<void>>(std::filesystem::path signature, CancelReceiver cancel)> ValidateSignature;
  // The blocking staging of a downloaded snapshot; empty: StageRegionalSnapshots
  // (tests wrap it to act just after it).
  std::function<Logic::Expected<bool>(std::string_view region, std::string_view bytes,
                                      const std::filesystem::path& cache_folder, CancelReceiver cancel,
                                      SnapshotKind kind)>
      StageSnapshots;
};

using MarketRefresh::RefreshFailure;

struct HostedResourceUpdater {
  Platform::Runtime::Runtime* Runtime = nullptr;  // Outlives every task that uses the updater.
  std::filesystem::path CacheFolder;
  MarketHttp::MetadataHttpClient Client;
  UpdateStateLock Lock;  // Starts with a State of all defaults.
  HostedSeams Seams;
};

// The program's seams: the system clock, this process's id, the real spacing
// wait and the capture worker's locator (the capture link's, handed in by
// the start-up, which sees both).
HostedSeams ProgramSeams(std::function<Logic::Expected<std::filesystem::path>()> locate_capture_executable);

// A new context with a State of all defaults.
HostedResourceUpdater NewHostedResourceUpdater(Platform::Runtime::Runtime& runtime, std::filesystem::path cache_folder,
                                               MarketHttp::MetadataHttpClient client, HostedSeams seams);

// The current time in whole Unix seconds (floor), and the jitter: the
// process id XOR the sub-second nanoseconds of that same time (0 before the
// epoch), as unsigned 32-bit values, modulo 901.
std::int64_t UnixNow(const Platform::Runtime::Clock& clock);
std::uint32_t Jitter(const Platform::Runtime::Clock& clock, std::uint32_t process_id);

// True when `time` is in force at `now`: within (now, now + 86,400].
bool InForce(std::int64_t time, std::int64_t now);

}  // namespace Desktop::HostedResources
