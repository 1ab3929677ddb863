// Setup: the services registry and the start order of the setup hook.

#include "Desktop/Source/Run/Setup.hpp"

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureRuns.hpp"
#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Desktop/Source/Run/ChangeNotifiers.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Run/DesktopPublisher.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Market/ItemNames.hpp"
#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Run/ServiceViews.hpp"
#include "Desktop/Source/Run/StartupTasks.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Desktop/Source/Windows/UiAssets.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowPositions.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <cstdio>
#include <cstdlib>

namespace Desktop::Setup {

using Services::ServicesHandle;
using Services::SharedServices;
using Services::WeakServices;

namespace {

namespace fs = std::filesystem;
using Logic::Expected;
using Logic::Unexpected;

// Builds the application's services in one pass and puts them into the shared registry, each step
// using what earlier ones registered. SetupApplication drives it: window owners, folders and
// assets, the log, the tracking worker, the capture network, the market refresh and last the
// start-up tasks. The helpers above it each register an owner or hand a task to the services. The
// first fatal failure returns its text at once and skips the remaining steps. Hooks that run later
// on the worker's thread reach the registry through a weak handle, so they must cope with services
// that are gone or not registered yet.
constexpr std::string_view kDataVariable = "VENKTRACKER_DATA_DIRECTORY";
constexpr std::string_view kAssetVariable = "VENKTRACKER_ASSET_DIRECTORY";

// The result converts into the Expected<void, SetupError> that RegisterRefreshOwner and
// SetupApplication both return, so either can write `return Fatal(text)`.
Unexpected<SetupError> Fatal(std::string text) { return Unexpected<SetupError>(SetupError{std::move(text)}); }

// The window owners, in their order, with their starting values. They need
// no folder, so they are registered before anything that can stop the start.
void RegisterWindowOwners(SharedServices& services, const WeakServices& application) {
  services.Manage(std::make_shared<WindowEffects::EffectOwner>());
  services.Manage(std::make_shared<WindowReadiness::ReadinessOwner>());
  services.Manage(std::make_shared<WindowCommands::ReportPlacement>());
  services.Manage(std::make_shared<HudWindow::DragOwner>());
  // The event callback is built from the weak handle: the registry owns this object, and a strong
  // handle inside it would form a cycle that keeps both alive.
  services.Manage(std::make_shared<MusicCapture::MusicOwner>(
      MusicCapture::MusicRuntime{.Emit = ChangeNotifiers::EmitMusicEvents(application)}));
  // Each companion window's re-fit loop is kept with the services, so their end stops it.
  CompanionWindow::CompanionRefit refit{
      .Spawn =
          [&services](Platform::Runtime::Task<void> loop) {
            // The handle goes to two places: KeepTask ties the loop to the services, and the
            // return value gives it to the caller. The lambda holds the registry by reference, so
            // it must not be called after the registry is gone.
            Platform::Runtime::TaskHandle handle = services.Runtime().Spawn(std::move(loop));
            services.KeepTask(handle);
            return handle;
          },
      .Pace = CompanionWindow::RefitPeriod()};
  services.Manage(std::make_shared<CompanionWindow::CompanionOwner>(std::move(refit)));
}

// The asset folders (the program's own and the user's) and their watcher,
// once both the resource and the data folder are known.
void RegisterAssets(SharedServices& services, const fs::path& resource_folder, const fs::path& data_folder) {
  // With a data folder of D:/Data the user's assets are looked up in D:/Data/Assets; the program's
  // folder is passed first and the user's second.
  auto assets = std::make_shared<UiAssets::AssetOwner>(
      UiAssets::AssetOwner{resource_folder / "Assets", data_folder / "Assets"});
  // The handle is copied into the registry, not moved, because the watcher call below still
  // dereferences it.
  services.Manage(assets);
  services.KeepTask(services.Runtime().Spawn(
      UiAssets::WatchUiAssets(services.Runtime(), services.Shell(), *assets, UiAssets::UiAssetsWatchPace())));
}

// The saved window positions, read once the activity log exists: each
// unreadable file is one line there, and that window opens centred.
void RegisterPlacements(SharedServices& services, const fs::path& data_folder, const ActivityLog::ActivityLog& log) {
  // Only the Placements member is moved out below, so Errors is still whole when the loop writes
  // it to the log.
  WindowPositions::LoadedPositions loaded = WindowPositions::LoadWindowPositions(data_folder);
  services.Manage(std::make_shared<WindowPlacement::PlacementSet>(std::move(loaded.Placements)));
  for (const Logic::CommandError& failure : loaded.Errors) log.LogActivityError(kPositionContext, failure);
}

// The tracking worker with the desktop's publisher and hooks. Its thread runs
// at once, so the log and the services it publishes through come first; each
// hook holds a weak handle, so the worker never keeps the services alive.
Expected<Tracking::Worker::TrackingWorkerOwner> StartTrackingWorker(const ServicesHandle& services,
                                                                    const fs::path& data_folder,
                                                                    const std::optional<fs::path>& cache_folder,
                                                                    const ActivityLog::ActivityLog& log) {
  // The lambdas below capture this weak copy by value. Capturing `services` instead would give the
  // worker a strong handle.
  const WeakServices application = services;
  Tracking::WorkerLoop::WorkerSetup setup;
  setup.DataFolder = data_folder;
  setup.CacheFolder = cache_folder;
  setup.Publisher = std::make_shared<DesktopPublisher::DesktopPublishTarget>(application, log);
  // The call inside the lambda is to the function of this namespace, not to the setup's member of
  // the same name. It locks the weak handle at each request, not here.
  setup.StartCaptureHook = [application](Tracking::CaptureRun::CaptureStartRequest request) {
    StartCaptureHook(application, std::move(request));
  };
  setup.DeliverCompanionPickup = [application](Tracking::PageRecords::CompanionPickupRecord pickup) {
    // The locked handle keeps the registry and its shell alive until the delivery returns. A
    // pickup is dropped when the services have ended, when no shell is set or when there is no
    // companion owner.
    const ServicesHandle held = application.lock();
    if (!held || !held->HasShell()) return;
    if (auto owner = held->Find<CompanionWindow::CompanionOwner>())
      CompanionWindow::DeliverCompanionPickup(*owner, held->Shell(), std::move(pickup));
  };
  return Tracking::Worker::SpawnTrackingWorker(std::move(setup));
}

// The item-name task with its own client, kept so that the services' end
// stops it; nothing waits for it.
void StartItemNames(SharedServices& services, const Tracking::Worker::TrackingWorker& worker,
                    const std::optional<fs::path>& cache_folder, const CloseLatch::LatchHandle& latch,
                    ItemNames::ClientBuilder build_client) {
  // The task receives the builder and not a finished client, so this step has no client error to
  // report and cannot stop the start.
  ItemNames::NameTaskServices names{.Runtime = services.Runtime(),
                                    .Worker = worker,
                                    .CacheFolder = cache_folder,
                                    .Latch = latch,
                                    .BuildClient = std::move(build_client),
                                    .Clock = std::make_shared<Platform::Runtime::SystemClock>()};
  services.KeepTask(services.Runtime().Spawn(ItemNames::UpdateItemNames(std::move(names))));
}

// The market refresh owner with the shared client and its resource provider,
// registered; its tasks are kept by the services, which end them with their
// own. The provider is configured while this is the owner's only handle.
Expected<void, SetupError> RegisterRefreshOwner(const ServicesHandle& services, const std::optional<fs::path>& cache_folder,
                                                const Tracking::Worker::TrackingWorker& worker,
                                                const MarketHttp::MetadataHttpClient& client,
                                                const ActivityLog::ActivityLog& log, const SetupOptions& setup,
                                                HostedResources::HostedSeams hosted,
                                                const std::optional<MarketRefresh::CachedRegions>& cached) {
  // Copied because `setup` is const, while the spawner may have to be filled in and the whole is
  // then moved into the owner.
  MarketRefresh::RefreshOptions options = setup.Market;
  SharedServices& shared = *services;
  if (!options.Spawn) {
    // Holds the registry by reference and is stored in the owner's options, so it must not be
    // called once the registry is gone.
    options.Spawn = [&shared](Platform::Runtime::Task<void> body) {
      Platform::Runtime::TaskHandle task = shared.Runtime().Spawn(std::move(body));
      shared.KeepTask(task);
      return task;
    };
  }
  MarketRefresh::RefreshOwner::Notifiers notifiers{.Status = ChangeNotifiers::EmitMarketStatus(services, log),
                                                   .Catalogue = ChangeNotifiers::EmitCatalogueUpdated(services)};
  // The caches are loaded here only when the run did not pass them in: with `cached` set, `read`
  // stays empty and LoadCachedRegions is not called; without it, the load runs once. `regions`
  // then refers to whichever holds the data, without a copy.
  const MarketRefresh::CachedRegions read = cached ? MarketRefresh::CachedRegions{} : MarketRefresh::LoadCachedRegions(cache_folder);
  const MarketRefresh::CachedRegions& regions = cached ? *cached : read;
  MarketRefresh::OwnerHandle owner = MarketRefresh::CreateMarketDataOwner(
      shared.Runtime(), cache_folder, std::make_shared<MarketRefresh::WorkerMarketTracker>(worker), client,
      std::move(notifiers), std::move(options), regions);
  if (setup.RefreshOwnerCreated) setup.RefreshOwnerCreated(owner);
  const Expected<void> configured = MarketRefresh::ConfigureResourceProvider(owner, std::move(hosted));
  // Returning before Manage means that an owner without a configured provider never enters the
  // registry, so Find cannot hand it out.
  if (!configured) return Fatal(configured.error().Message);
  shared.Manage(std::move(owner));
  return {};
}

// The market scheduler, the first snapshot and the overlay keeper, none
// awaited. They start last, so every service they look up is registered by then.
void StartStartupTasks(SharedServices& services, CloseLatch::CloseLatch& latch) {
  // The log here and the worker below are dereferenced without a null check, which relies on
  // SetupApplication having registered both before it calls this.
  MarketRefresh::StartMarketScheduler(services.Get<MarketRefresh::RefreshOwner>(),
                                      *services.Get<ActivityLog::ActivityLog>());
  // This handle is not given to KeepTask: the task sends one request and ends, whereas the keeper
  // below loops for as long as it may run.
  services.Runtime().Spawn(StartupTasks::RequestInitialSnapshot(*services.Get<Tracking::Worker::TrackingWorker>()));
  // When a service the keeper needs is not registered, the bundle is none and the run simply has
  // no keeper.
  if (auto keeper = ServiceViews::KeeperServicesOf(services, latch))
    services.KeepTask(services.Runtime().Spawn(StartupTasks::KeepOverlayPresentation(*keeper, StartupTasks::KeeperPeriod())));
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The name is copied into a std::string because getenv needs a terminating null, which a
    // string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, since the buffer behind getenv's pointer may change when the environment
    // does. A variable set to empty text comes back as an empty string, distinct from the nullopt
    // of an unset one.
    return std::string(value);
  };
}

// The variable wins whenever the lookup yields a value, so an empty one gives an empty path and
// the default is not consulted. An error from the default lookup goes to the caller unchanged.
Tracking::StoreFiles::StoreExpected<fs::path> ResolveDataFolder(const EnvironmentLookup& environment) {
  if (auto data = environment(kDataVariable)) return fs::path(*data);
  return Tracking::DataDirectory::DefaultDataDirectoryFrom(environment);
}

// With the asset variable unset and the data variable set to D:/Data the result is D:/Data/Cache.
// If the data folder cannot be resolved, its error is dropped and the answer is none.
std::optional<fs::path> ResolveCacheFolder(const EnvironmentLookup& environment) {
  if (auto assets = environment(kAssetVariable)) return fs::path(*assets);
  auto data = ResolveDataFolder(environment);
  if (!data) return std::nullopt;
  return *data / "Cache";
}

// The path is dereferenced only after the check that it was located, so a failed lookup counts as
// absent.
bool IsCaptureWorkerPresent(const Expected<fs::path>& path) {
  return path && CaptureNetwork::IsWorkerFile(*path);
}

// The worker's thread starts before SetupApplication registers the capture network owner, so Find
// can return null for an early request. The lock fails once the services have ended. Both cases
// drop the request without a log line.
void StartCaptureHook(const WeakServices& services, Tracking::CaptureRun::CaptureStartRequest request) {
  const ServicesHandle held = services.lock();
  if (!held) return;
  const CaptureNetwork::OwnerHandle owner = held->Find<CaptureNetwork::CaptureNetworkOwner>();
  if (!owner) return;
  CaptureRuns::SpawnCaptureRestart(owner, request);
}

// Needs a registry whose shell is already set, because RegisterAssets asks for it, and a non-null
// inputs.Latch, which is dereferenced at the end. After a fatal return, whatever was registered so
// far stays in the registry.
Expected<void, SetupError> SetupApplication(const ServicesHandle& services, const SetupInputs& inputs,
                                            const SetupOptions& options) {
  SharedServices& shared = *services;
  RegisterWindowOwners(shared, services);
  auto data_folder = ResolveDataFolder(options.Environment);
  // The activity log does not exist yet, so up to this point a failure can be reported only
  // through the returned text.
  if (!data_folder) return Fatal(Tracking::StorageError::StorageErrorText(data_folder.error()));
  const std::optional<fs::path> resource_folder =
      options.ResourceFolder ? options.ResourceFolder : Platform::ExecutablePath::ExecutableDirectory();
  if (!resource_folder) return Fatal(std::string(kNoResourceFolder));
  RegisterAssets(shared, *resource_folder, *data_folder);
  const std::optional<fs::path> cache_folder = ResolveCacheFolder(options.Environment);

  // Created after the folder checks and before every step that writes to it. The registry receives
  // a copy of the handle, so `*log` can still be passed to the steps below.
  auto log = std::make_shared<ActivityLog::ActivityLog>(ChangeNotifiers::EmitActivityLog(services));
  shared.Manage(log);
  // The seeding ran before there was a log, so its failure is carried in the inputs and becomes
  // the first line, ahead of the started line.
  if (inputs.SeedingFailure) log->LogActivityError(kSeedingContext, *inputs.SeedingFailure);
  log->AppendActivity("Info", kStartedLine);
  log->AppendActivity("Info", kLoadingLine);
  RegisterPlacements(shared, *data_folder, *log);
  // One lookup serves both this presence check and the program's hosted-resource seams further
  // down, so the two search in the same place.
  const auto locate = options.LocateCaptureWorker ? options.LocateCaptureWorker : CaptureWorkerClient::LocateCaptureExecutable;
  if (!IsCaptureWorkerPresent(locate())) log->AppendActivity("Error", kCaptureMissingLine);
  shared.Manage(std::make_shared<DataDirectoryState>(DataDirectoryState{*data_folder}));

  auto worker = StartTrackingWorker(services, *data_folder, cache_folder, *log);
  if (!worker) return Fatal(worker.error().Message);
  // The worker handle must be taken before the next line moves the owner into the services;
  // afterwards `*worker` is a moved-from object.
  auto tracker = std::make_shared<Tracking::Worker::TrackingWorker>(worker->Worker());
  shared.OwnTrackingWorker(std::move(*worker));
  shared.Manage(tracker);
  const ItemNames::ClientBuilder build_client =
      options.BuildHttpClient ? options.BuildHttpClient : [] { return MarketHttp::BuildMetadataHttpClient(); };
  StartItemNames(shared, *tracker, cache_folder, inputs.Latch, build_client);
  // From here on StartCaptureHook finds an owner; requests that arrived earlier were dropped.
  shared.Manage(CaptureNetwork::CreateCaptureNetworkOwner(shared.Runtime(), std::make_shared<TrackerLink::TrackerLink>(*tracker),
                                                          ChangeNotifiers::EmitCaptureNetwork(services, *log),
                                                          options.CaptureNetwork));
  // The shared client of every price and resource download.
  const auto client = build_client();
  // The tracking worker and the item-name task are already running when this fails; both have been
  // handed to the services.
  if (!client) return Fatal(client.error().Message);
  HostedResources::HostedSeams hosted = options.Hosted ? *options.Hosted : HostedResources::ProgramSeams(locate);
  auto registered = RegisterRefreshOwner(services, cache_folder, *tracker, *client, *log, options, std::move(hosted),
                                         inputs.CachedPrices);
  if (!registered) return registered;
  // Comes after the refresh owner is registered, because the market scheduler fetches it from the
  // registry.
  StartStartupTasks(shared, *inputs.Latch);
  return {};
}

}  // namespace Desktop::Setup
