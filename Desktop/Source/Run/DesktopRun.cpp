// DesktopRun: the run's folders and seeding, the shell, its hooks and the main window.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Source/Commands/Commands.hpp"
#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Run/ServiceViews.hpp"
#include "Desktop/Source/Run/Setup.hpp"
#include "Desktop/Source/Run/StartupTasks.hpp"
#include "Desktop/Source/Windows/UiAssets.hpp"
#include "Desktop/Source/Run/WindowEvents.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Source/CloseSignals.hpp"
#include "Platform/Source/CurlClient.hpp"
#include "Platform/Source/Threads.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

namespace Desktop::DesktopRun {

namespace {

namespace fs = std::filesystem;
using Platform::Runtime::Task;
using Platform::Shell::SchemeRequest;
using Platform::Shell::SchemeResponder;

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

Task<void> RespondUiAsset(Platform::Runtime::Runtime& runtime, UiAssets::AssetOwner folders, std::string key,
                          SchemeResponder responder) {
  auto read = [folders, key] { return UiAssets::ReadUiAsset(folders, key); };
  auto asset = co_await runtime.RunBlocking(std::move(read));
  responder.Respond(UiAssets::UiAssetResponse(asset));
}

// "venk-icon": one answer task per request, keyed as "venk-ui" keys its
// assets. Before the setup has registered the icons nothing is served.
void ServeIconRequest(Services::SharedServices& services, SchemeRequest request, SchemeResponder responder) {
  const auto refresh = services.Find<MarketRefresh::RefreshOwner>();
  const auto worker = services.Find<Tracking::Worker::TrackingWorker>();
  const auto log = services.Find<ActivityLog::ActivityLog>();
  if (!refresh || !worker || !log) {
    responder.Respond({.Status = 404});
    return;
  }
  ItemIcons::IconServices icons = ItemIcons::IconServicesOf(refresh, *worker, log);
  std::string key = UiAssets::UiAssetKeyFromPath(request.Path);
  services.Runtime().Spawn(ItemIcons::ServeItemIcon(std::move(key), std::move(icons), std::move(responder)));
}

// Ends the process. Every thread of ours has ended before: no static
// destructor may run under one, and the GTK and WebKit threads are left to
// the exit.
[[noreturn]] void ExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The cache folder as the setup finds it: seeded, and its regional prices
// read (the market owner's first statuses), so the setup's thread, which the
// page's loading waits for, does not read them.
struct PreparedCache {
  std::optional<Logic::CommandError> SeedingFailure;
  MarketRefresh::CachedRegions Prices;
};

// The seeding and the runtime-resource selection; the seeding's outcome
// carries the market caches it read and left alone.
Tracking::EmbeddedSnapshots::SeedingOutcome SeedCacheFolder(const fs::path& cache_folder) {
  auto seeded = Tracking::EmbeddedSnapshots::SeedEmbeddedMarketSnapshots(cache_folder);
  Tracking::RuntimeResources::CheckCachedResourceSelection(cache_folder);
  return seeded;
}

std::optional<Logic::CommandError> SeedingFailureOf(const Tracking::EmbeddedSnapshots::SeedingOutcome& seeded) {
  if (!seeded.Result) return seeded.Result.error();
  return std::nullopt;
}

// Each regional cache is decompressed and parsed once: what the seeding
// compared and kept is handed on, and only the files it wrote (or could not
// compare) are read again.
PreparedCache PrepareCacheAndReadPrices(const std::optional<fs::path>& cache_folder) {
  if (!cache_folder) return {};
  auto seeded = SeedCacheFolder(*cache_folder);
  PreparedCache prepared{.SeedingFailure = SeedingFailureOf(seeded)};
  prepared.Prices = MarketRefresh::LoadCachedRegions(cache_folder, seeded.KeptMarkets);
  return prepared;
}

// What a failed start has begun and must end before the process does.
struct StartedSoFar {
  std::future<PreparedCache>* Seeding = nullptr;
  std::future<bool>* CurlLoading = nullptr;
  Services::SharedServices* Shared = nullptr;
};

[[noreturn]] void Stop(const std::string& message, const StartedSoFar& started) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (started.Seeding != nullptr && started.Seeding->valid()) started.Seeding->wait();
  if (started.CurlLoading != nullptr && started.CurlLoading->valid()) started.CurlLoading->wait();
  if (started.Shared != nullptr) started.Shared->EndThreads();
  ExitProcess(101);
}

// The context is built on a short-lived thread with a large stack, as the
// generated context needs; the run joins it.
Logic::Expected<ApplicationContext::ApplicationContext> BuildContextOnItsThread() {
  std::optional<ApplicationContext::ApplicationContext> built;
  auto body = [&built](std::stop_token) {
    built.emplace(ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles()));
  };
  auto thread = TRY(Platform::Threads::OwnedThread::Start("context", kContextStackBytes, body, ErrorCodes::kContextThread));
  thread.Join();
  return std::move(*built);
}

// The window-event hook. Before the setup has registered what the close
// needs (no event is dispatched then in the program), the HUD still refuses
// to close and every other window closes.
Platform::Shell::CloseAction HandleWindowEvent(Services::SharedServices& services, CloseLatch::CloseLatch& latch,
                                              const Platform::Shell::WindowEvent& event) {
  if (auto close = ServiceViews::CloseServicesOf(services, latch)) {
    const auto hud = ServiceViews::DragSaveServicesOf(services);
    return WindowEvents::HandleWindowEvent(*close, event, hud ? &*hud : nullptr).Action;
  }
  const bool hud_close = event.Kind == Platform::Shell::WindowEventKind::CloseRequested && event.Label == "hud";
  return hud_close ? Platform::Shell::CloseAction::Prevent : Platform::Shell::CloseAction::Allow;
}

}  // namespace

// The global shortcut's presses toggle tracking once the capture owner exists.
Platform::GlobalShortcuts::ShortcutHandler ShortcutHandler(const Services::ServicesHandle& services) {
  return [services](const Platform::GlobalShortcuts::Shortcut& shortcut, Platform::GlobalShortcuts::ShortcutState state) {
    if (auto toggle = ServiceViews::ShortcutServicesOf(*services))
      (void)StartupTasks::HandleGlobalShortcut(*toggle, shortcut, state);
  };
}

std::optional<Logic::CommandError> PrepareCacheFolder(const std::optional<fs::path>& cache_folder) {
  if (!cache_folder) return std::nullopt;
  return SeedingFailureOf(SeedCacheFolder(*cache_folder));
}

Platform::GtkShell::GtkShellConfig MakeShellConfig(const Services::ServicesHandle& services,
                                                   const CloseLatch::LatchHandle& latch,
                                                   const ApplicationContext::ApplicationContext& context,
                                                   Platform::Shell::CommandHandler fallback) {
  Platform::GtkShell::GtkShellConfig config;
  config.PageScheme = std::string(ApplicationContext::kPageScheme);
  config.Pages = context.Pages;
  config.ContentSecurityPolicy = context.ContentSecurityPolicy;
  config.EventLabels = context.EventWindowLabels;
  config.HoldPagesUntilFirstShown = true;
  config.Schemes["venk-ui"] = [services](SchemeRequest request, SchemeResponder responder) {
    const UiAssets::AssetOwner folders = *services->Get<UiAssets::AssetOwner>();
    services->Runtime().Spawn(RespondUiAsset(services->Runtime(), folders, UiAssets::UiAssetKeyFromPath(request.Path),
                                             std::move(responder)));
  };
  config.Schemes["venk-icon"] = [services](SchemeRequest request, SchemeResponder responder) {
    ServeIconRequest(*services, std::move(request), std::move(responder));
  };
  config.Commands = [services, fallback](Platform::Shell::CommandCall&& call) {
    if (Commands::DispatchCommand(*services, std::move(call))) return true;
    return fallback && fallback(std::move(call));
  };
  config.WindowEvents = [services, latch](const Platform::Shell::WindowEvent& event) {
    return HandleWindowEvent(*services, *latch, event);
  };
  return config;
}

std::optional<Platform::Runtime::TaskHandle> HandleCloseSignal(Services::SharedServices& services,
                                                               CloseLatch::CloseLatch& latch) {
  // Before the setup has registered what the close needs, nothing happens, as
  // for the window; the loop dispatches no signal before then.
  auto close = ServiceViews::CloseServicesOf(services, latch);
  if (!close) return std::nullopt;
  const Platform::Shell::WindowEvent request{.Label = "main", .Kind = Platform::Shell::WindowEventKind::CloseRequested};
  return WindowEvents::HandleWindowEvent(*close, request).CloseTask;
}

Platform::CloseSignals::CloseSignals::Handler MakeCloseSignalHandler(const Services::ServicesHandle& services,
                                                                     const CloseLatch::LatchHandle& latch) {
  return [services, latch](int) { (void)HandleCloseSignal(*services, *latch); };
}

int RunDesktop() {
  const Setup::EnvironmentLookup environment = Setup::ProcessEnvironment();
  // The cache folder is prepared and its regional prices read while the shell
  // and the main window are made, and joined before the setup hook: nothing reads or writes the
  // caches, or reads the runtime-resource selection, before it (no page
  // request is served before the loop runs). When no thread can be made the
  // preparation runs at the join instead.
  auto seeding = std::async(std::launch::async | std::launch::deferred, PrepareCacheAndReadPrices, Setup::ResolveCacheFolder(environment));
  StartedSoFar started{.Seeding = &seeding};
  const auto latch = std::make_shared<CloseLatch::CloseLatch>();
  auto built = BuildContextOnItsThread();
  if (!built) Stop("unable to create thread with 8MiB stack: " + built.error().Message, started);
  const ApplicationContext::ApplicationContext context = std::move(*built);
  auto services = std::make_shared<Services::SharedServices>();
  started.Shared = services.get();
  // From here a close signal waits for the loop and then closes as the main
  // window's close button does.
  const Platform::CloseSignals::CloseSignals signals(MakeCloseSignalHandler(services, latch));
  auto created = Platform::GtkShell::GtkShell::Create(MakeShellConfig(services, latch, context));
  if (!created) Stop("Could not run VenkTracker: " + created.error().Text, started);
  Platform::GtkShell::GtkShell& shell = **created;
  // libcurl is loaded and set up beside the main window's making, once
  // GTK's own start (which loads its modules) is done, and joined before the
  // setup, whose shared client needs it; its failure is the client's to tell.
  auto curl_loading = std::async(std::launch::async | std::launch::deferred, Platform::CurlClient::InitializeCurl);
  started.CurlLoading = &curl_loading;
  services->SetShell(shell);
  // No shortcut is registered until the window preferences are applied.
  Platform::GlobalShortcuts::KeybinderShortcuts shortcuts(ShortcutHandler(services));
  services->SetShortcuts(shortcuts);
  if (auto window = shell.CreateWindow(context.MainWindow); !window)
    Stop("Could not run VenkTracker: " + window.error().Text, started);
  (void)curl_loading.get();
  {
    // The prices read ahead go with the inputs once the setup returns: the
    // market owner keeps only their statuses.
    PreparedCache prepared = seeding.get();
    const Setup::SetupInputs inputs{.SeedingFailure = std::move(prepared.SeedingFailure),
                                    .CachedPrices = std::move(prepared.Prices),
                                    .Latch = latch};
    // The loop has not started: no command or window event runs before the setup returns.
    if (auto setup = Setup::SetupApplication(services, inputs); !setup)
      Stop(std::string(kSetupFailedLead) + setup.error().Text, started);
  }
  const int code = shell.Run();
  // The loop has ended (the close's exit request): no closure reaches the main
  // thread any more, so the tasks still running end on their own.
  services->EndThreads();
  ExitProcess(code);
}

}  // namespace Desktop::DesktopRun
