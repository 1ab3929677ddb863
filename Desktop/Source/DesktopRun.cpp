// DesktopRun: the shell, its hooks and the main window.

#include "Desktop/Source/DesktopRun.hpp"

#include "Desktop/Source/ApplicationContext.hpp"
#include "Desktop/Source/Commands.hpp"
#include "Desktop/Source/UiAssets.hpp"
#include "Desktop/Source/WindowCommands.hpp"
#include "Desktop/Source/WindowHandshake.hpp"
#include "Desktop/Source/WindowPlacement.hpp"
#include "Desktop/Source/WindowReadiness.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Source/Runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace Desktop::DesktopRun {

namespace {

namespace fs = std::filesystem;
using Platform::Runtime::Task;
using Platform::Shell::SchemeRequest;
using Platform::Shell::SchemeResponder;

// The data folder as the rest of the program will find it: the variable when
// set, else APPDATA's "VenkTracker", else "VenkTracker" under the XDG data home.
std::optional<fs::path> DataFolder() {
  if (const char* data = std::getenv("VENKTRACKER_DATA_DIRECTORY")) return fs::path(data);
  if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata) / "VenkTracker";
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return fs::path(xdg) / "VenkTracker";
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".local" / "share" / "VenkTracker";
  return std::nullopt;
}

// Until the window preferences come from the tracker's snapshot, every window
// is laid out at the default interface scale.
Task<Logic::Expected<WindowHandshake::PresentationPreferences>> DefaultPreferences() {
  co_return WindowHandshake::PresentationPreferences{};
}

Task<void> RespondUiAsset(Platform::Runtime::Runtime& runtime, UiAssets::AssetOwner folders, std::string key,
                          SchemeResponder responder) {
  auto read = [folders, key] { return UiAssets::ReadUiAsset(folders, key); };
  auto asset = co_await runtime.RunBlocking(std::move(read));
  responder.Respond(UiAssets::UiAssetResponse(asset));
}

}  // namespace

int RunDesktop() {
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  const ApplicationContext::ApplicationContext context =
      ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  const std::optional<fs::path> data_folder = DataFolder();
  const std::optional<fs::path> program_folder = Platform::ExecutablePath::ExecutableDirectory();
  if (!data_folder || !program_folder) {
    std::fputs("Failed to setup app: the data folder or the program's folder is unknown.\n", stderr);
    return 101;
  }
  const UiAssets::AssetOwner assets{*program_folder / "Assets", *data_folder / "Assets"};
  WindowReadiness::ReadinessOwner readiness;
  WindowPlacement::PlacementSet placements = WindowPlacement::EmptyPlacementSet(*data_folder);
  WindowCommands::ReportPlacement report;
  Platform::Shell::Shell* shell = nullptr;  // Set once the shell exists, before any hook runs.

  Commands::CommandServices services{
      .Shell = nullptr,
      .Runtime = &runtime,
      .Handshake = {.Shell = nullptr, .Readiness = &readiness, .Placements = &placements,
                    .ReportHeight = &report.Height, .Preferences = DefaultPreferences},
      .Assets = &assets,
  };
  Platform::GtkShell::GtkShellConfig config;
  config.PageScheme = std::string(ApplicationContext::kPageScheme);
  config.Pages = context.Pages;
  config.ContentSecurityPolicy = context.ContentSecurityPolicy;
  config.EventLabels = context.EventWindowLabels;
  config.Schemes["venk-ui"] = [&runtime, assets](SchemeRequest request, SchemeResponder responder) {
    runtime.Spawn(RespondUiAsset(runtime, assets, UiAssets::UiAssetKeyFromPath(request.Path), std::move(responder)));
  };
  // Item icons come with the icon provider; until then every icon is missing.
  config.Schemes["venk-icon"] = [](SchemeRequest, SchemeResponder responder) {
    responder.Respond({.Status = 404, .Headers = {{"Content-Type", "application/octet-stream"}}});
  };
  config.Commands = [&services](Platform::Shell::CommandCall&& call) {
    return Commands::DispatchCommand(services, std::move(call));
  };
  config.WindowEvents = [&](const Platform::Shell::WindowEvent& event) {
    using Kind = Platform::Shell::WindowEventKind;
    if (event.Kind == Kind::Destroyed) {
      (void)WindowReadiness::ForgetWindowReadiness(readiness, event.Label);
      // Without the tracker there is nothing to save: the main window's end ends the run.
      if (event.Label == "main") shell->RequestExit(0);
    }
    if (event.Kind == Kind::CloseRequested && event.Label == "hud") return Platform::Shell::CloseAction::Prevent;
    return Platform::Shell::CloseAction::Allow;
  };

  auto created = Platform::GtkShell::GtkShell::Create(std::move(config));
  if (!created) {
    std::fprintf(stderr, "Could not run VenkTracker: %s\n", created.error().Text.c_str());
    return 101;
  }
  Platform::GtkShell::GtkShell& gtk = **created;
  shell = &gtk;
  services.Shell = &gtk;
  services.Handshake.Shell = &gtk;
  if (auto window = gtk.CreateWindow(context.MainWindow); !window) {
    std::fprintf(stderr, "Could not run VenkTracker: %s\n", window.error().Text.c_str());
    return 101;
  }
  runtime.Spawn(UiAssets::WatchUiAssets(runtime, gtk, assets));
  const int code = gtk.Run();
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructor may run under the run time's live threads.
  std::_Exit(code);
}

}  // namespace Desktop::DesktopRun
