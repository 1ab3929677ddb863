#pragma once
// Setup: the start-up that registers the desktop application's shared
// services. `SetupApplication` is the setup hook: it runs once on the main
// thread after the main window exists and before the event loop dispatches
// anything, builds and registers every service (each exactly once, in the
// fixed start order), writes the first activity lines and starts the
// tracking worker. Thread: SetupApplication on the main thread; the
// capture-start hook on the tracking worker.
//
//   auto services = std::make_shared<Services::SharedServices>();
//   services->SetShell(shell);
//   services->SetShortcuts(shortcuts);
//   if (auto setup = SetupApplication(services, inputs); !setup) ...  // exit 101
//   auto owner = services->Find<CaptureNetwork::CaptureNetworkOwner>();  // null while not registered

#include "Desktop/Source/Services/DataDirectoryState.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Storage/DataDirectory.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Desktop::Setup {

inline constexpr std::string_view kStartedLine = "Dravel " DRAVEL_VERSION " started.";
inline constexpr std::string_view kLoadingLine = "Loading saved settings and sessions.";
inline constexpr std::string_view kSeedingContext = "Offline regional prices could not be prepared.";
inline constexpr std::string_view kPositionContext = "Could not restore a window position; centering the window.";
inline constexpr std::string_view kCaptureMissingLine =
    "Capture.exe wasn't found. Copy the full app folder to use tracking.";
inline constexpr std::string_view kNoResourceFolder = "The program's own folder could not be determined.";

// The folders of a run, from the environment (tests pass a map).
using EnvironmentLookup = Tracking::DataDirectory::EnvironmentLookup;
EnvironmentLookup ProcessEnvironment();

// VENKTRACKER_DATA_DIRECTORY unchanged when set, else DefaultDataDirectory.
Tracking::StoreFiles::StoreExpected<std::filesystem::path> ResolveDataFolder(const EnvironmentLookup& environment);
// VENKTRACKER_ASSET_DIRECTORY unchanged when set (even empty), else the data
// folder's "Cache"; none when neither is known.
std::optional<std::filesystem::path> ResolveCacheFolder(const EnvironmentLookup& environment);

// What the run hands the setup hook.
struct SetupInputs {
  std::optional<Logic::CommandError> SeedingFailure;  // The price-cache seeding's failure, if any.
  // The regional caches as read after the seeding, when the run read them;
  // none: the setup reads them.
  std::optional<MarketRefresh::CachedRegions> CachedPrices;
  std::shared_ptr<CloseLatch::CloseLatch> Latch;
};

// What tests change; the program uses the defaults.
struct SetupOptions {
  EnvironmentLookup Environment = ProcessEnvironment();
  // The program's folder; none: the running executable's folder.
  std::optional<std::filesystem::path> ResourceFolder;
  // Where "Capture.exe" is looked for; none: beside the running executable.
  std::function<Logic::Expected<std::filesystem::path>()> LocateCaptureWorker;
  CaptureNetwork::CaptureNetworkOptions CaptureNetwork;
  // Builds each HTTP client (the shared one and the item-name task's own);
  // none: BuildMetadataHttpClient.
  std::function<Logic::Expected<MarketHttp::MetadataHttpClient>()> BuildHttpClient;
  // The market refresh owner's seams; a missing spawner: tasks the services keep.
  MarketRefresh::RefreshOptions Market;
  // The seams of its hosted-resource updater; none: the program's, with the
  // capture worker located as above.
  std::optional<HostedResources::HostedSeams> Hosted;
  // Sees the new refresh owner before its resource provider is configured
  // (a test may keep a handle, sharing it too early).
  std::function<void(const MarketRefresh::OwnerHandle&)> RefreshOwnerCreated;
};

// The text of a fatal setup failure (a CommandError's Message, a storage
// error's text form); the process then ends with 101.
struct SetupError {
  std::string Text;
};

// The setup hook. Fatal: no data folder, no resource folder, a tracking
// worker that cannot start, an HTTP client that cannot be built, a refresh
// owner whose resource provider cannot be configured. Everything else is
// written to the activity log.
[[nodiscard]] Logic::Expected<void, SetupError> SetupApplication(const Services::ServicesHandle& services,
                                                                 const SetupInputs& inputs,
                                                                 const SetupOptions& options = {});

// True when `path` can be located and is an existing regular file.
bool IsCaptureWorkerPresent(const Logic::Expected<std::filesystem::path>& path);

// The tracking worker's capture-start hook: starts the run on the registered
// capture network owner without waiting, or drops the request when there is
// none (yet). Called on the tracking worker thread.
void StartCaptureHook(const Services::WeakServices& services, Tracking::CaptureRun::CaptureStartRequest request);

}  // namespace Desktop::Setup
