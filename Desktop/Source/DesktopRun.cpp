// DesktopRun: the run's folders and seeding, the shell, its hooks and the main window.

#include "Desktop/Source/DesktopRun.hpp"

#include "Desktop/Source/Commands.hpp"
#include "Desktop/Source/UiAssets.hpp"
#include "Desktop/Source/WindowPlacement.hpp"
#include "Desktop/Source/WindowPositions.hpp"
#include "Desktop/Source/WindowReadiness.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Source/Threads.hpp"
#include "Tracking/Source/EmbeddedSnapshots.hpp"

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

[[noreturn]] void Stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

// The context is built on a short-lived thread with a large stack, as the
// generated context needs; the run waits for it.
ApplicationContext::ApplicationContext BuildContextOnItsThread() {
  std::promise<ApplicationContext::ApplicationContext> built;
  auto context = built.get_future();
  auto body = [&built] { built.set_value(ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles())); };
  auto spawned = Platform::Threads::SpawnDetachedThread("context", kContextStackBytes, body, "ContextThread");
  if (!spawned) Stop("unable to create thread with 8MiB stack: " + spawned.error().Message);
  return context.get();
}

// The window events until the close sequence takes them over: moves and
// destruction keep the saved positions, the HUD is never closed, and the
// end of the main window ends the run.
Platform::Shell::CloseAction HandleWindowEvent(Setup::SharedServices& services, const Platform::Shell::WindowEvent& event) {
  using Kind = Platform::Shell::WindowEventKind;
  if (!services.HasShell()) return Platform::Shell::CloseAction::Allow;
  Platform::Shell::Shell& shell = services.Shell();
  const auto placements = services.Find<WindowPlacement::PlacementSet>();
  if (event.Kind == Kind::Moved && placements)
    WindowPositions::RecordWindowMove(shell, services.Runtime(), *placements, event.Label, event.NewPosition);
  if (event.Kind == Kind::Destroyed) {
    if (auto readiness = services.Find<WindowReadiness::ReadinessOwner>())
      (void)WindowReadiness::ForgetWindowReadiness(*readiness, event.Label);
    if (placements) WindowPositions::FlushWindowPosition(shell, services.Runtime(), *placements, event.Label);
    if (event.Label == "main") shell.RequestExit(0);
  }
  if (event.Kind == Kind::CloseRequested && event.Label == "hud") return Platform::Shell::CloseAction::Prevent;
  return Platform::Shell::CloseAction::Allow;
}

// Until the close sequence saves them, the positions are written as the loop ends.
void SaveWindowPositions(Setup::SharedServices& services) {
  const auto placements = services.Find<WindowPlacement::PlacementSet>();
  if (!placements) return;
  for (auto& [label, entry] : placements->Entries) {
    if (auto saved = WindowPositions::PersistWindowPosition(*entry, std::nullopt); !saved)
      std::fprintf(stderr, "Could not save a window position. %s\n", saved.error().Message.c_str());
  }
}

}  // namespace

std::optional<Logic::CommandError> SeedPriceCaches(const std::optional<fs::path>& cache_folder) {
  if (!cache_folder) return std::nullopt;
  auto seeded = Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(*cache_folder);
  if (!seeded) return seeded.error();
  return std::nullopt;
}

Platform::GtkShell::GtkShellConfig MakeShellConfig(const Setup::ServicesHandle& services,
                                                   const CloseLatch::LatchHandle& latch,
                                                   const ApplicationContext::ApplicationContext& context,
                                                   Platform::Shell::CommandHandler fallback) {
  Platform::GtkShell::GtkShellConfig config;
  config.PageScheme = std::string(ApplicationContext::kPageScheme);
  config.Pages = context.Pages;
  config.ContentSecurityPolicy = context.ContentSecurityPolicy;
  config.EventLabels = context.EventWindowLabels;
  config.Schemes["venk-ui"] = [services](SchemeRequest request, SchemeResponder responder) {
    const UiAssets::AssetOwner folders = *services->Get<UiAssets::AssetOwner>();
    services->Runtime().Spawn(RespondUiAsset(services->Runtime(), folders, UiAssets::UiAssetKeyFromPath(request.Path),
                                             std::move(responder)));
  };
  // Item icons come with the icon provider; until then every icon is missing.
  config.Schemes["venk-icon"] = [](SchemeRequest, SchemeResponder responder) {
    responder.Respond({.Status = 404, .Headers = {{"Content-Type", "application/octet-stream"}}});
  };
  config.Commands = [services, fallback](Platform::Shell::CommandCall&& call) {
    if (Commands::DispatchCommand(*services, std::move(call))) return true;
    return fallback && fallback(std::move(call));
  };
  config.WindowEvents = [services, latch](const Platform::Shell::WindowEvent& event) {
    return HandleWindowEvent(*services, event);
  };
  return config;
}

int RunDesktop() {
  const Setup::EnvironmentLookup environment = Setup::ProcessEnvironment();
  // Before any window: the price caches. The cached resource selection is
  // checked here once runtime resources can be updated and cached.
  Setup::SetupInputs inputs{.SeedingFailure = SeedPriceCaches(Setup::ResolveCacheFolder(environment)),
                            .Latch = std::make_shared<CloseLatch::CloseLatch>()};
  const ApplicationContext::ApplicationContext context = BuildContextOnItsThread();
  auto services = std::make_shared<Setup::SharedServices>();
  auto created = Platform::GtkShell::GtkShell::Create(MakeShellConfig(services, inputs.Latch, context));
  if (!created) Stop("Could not run VenkTracker: " + created.error().Text);
  Platform::GtkShell::GtkShell& shell = **created;
  services->SetShell(shell);
  if (auto window = shell.CreateWindow(context.MainWindow); !window) Stop("Could not run VenkTracker: " + window.error().Text);
  // The loop has not started: no command or window event runs before the setup returns.
  if (auto setup = Setup::SetupApplication(services, inputs); !setup) Stop(std::string(kSetupFailedLead) + setup.error().Text);
  const int code = shell.Run();
  SaveWindowPositions(*services);
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructor may run under the run time's live threads.
  std::_Exit(code);
}

}  // namespace Desktop::DesktopRun
