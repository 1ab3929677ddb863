// DesktopRun: the shell, its hooks and the main window.

#include "Desktop/Source/DesktopRun.hpp"

#include "Desktop/Source/WindowHandshake.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Source/ExecutablePath.hpp"

#include <cstdio>
#include <cstdlib>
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

DesktopServices::DesktopServices(const fs::path& program_folder, const fs::path& data_folder)
    : Runtime(Platform::Runtime::Runtime::Options{}), Assets{program_folder / "Assets", data_folder / "Assets"} {
  WindowPositions::LoadedPositions loaded = WindowPositions::LoadWindowPositions(data_folder);
  Placements = std::move(loaded.Placements);
  PositionErrors = std::move(loaded.Errors);
}

Commands::CommandServices DesktopServices::CommandServices() {
  return Commands::CommandServices{
      .Shell = Shell,
      .Runtime = &Runtime,
      .Handshake = {.Shell = Shell, .Readiness = &Readiness, .Placements = &Placements,
                    .ReportHeight = &Report.Height, .Preferences = DefaultPreferences},
      .Assets = &Assets,
  };
}

Platform::GtkShell::GtkShellConfig MakeShellConfig(DesktopServices& services,
                                                   const ApplicationContext::ApplicationContext& context,
                                                   Platform::Shell::CommandHandler fallback) {
  Platform::GtkShell::GtkShellConfig config;
  config.PageScheme = std::string(ApplicationContext::kPageScheme);
  config.Pages = context.Pages;
  config.ContentSecurityPolicy = context.ContentSecurityPolicy;
  config.EventLabels = context.EventWindowLabels;
  config.Schemes["venk-ui"] = [&services](SchemeRequest request, SchemeResponder responder) {
    services.Runtime.Spawn(RespondUiAsset(services.Runtime, services.Assets,
                                          UiAssets::UiAssetKeyFromPath(request.Path), std::move(responder)));
  };
  // Item icons come with the icon provider; until then every icon is missing.
  config.Schemes["venk-icon"] = [](SchemeRequest, SchemeResponder responder) {
    responder.Respond({.Status = 404, .Headers = {{"Content-Type", "application/octet-stream"}}});
  };
  config.Commands = [&services, fallback](Platform::Shell::CommandCall&& call) {
    if (Commands::DispatchCommand(services.CommandServices(), std::move(call))) return true;
    return fallback && fallback(std::move(call));
  };
  config.WindowEvents = [&services](const Platform::Shell::WindowEvent& event) {
    using Kind = Platform::Shell::WindowEventKind;
    if (event.Kind == Kind::Moved && services.Shell != nullptr) {
      WindowPositions::RecordWindowMove(*services.Shell, services.Runtime, services.Placements, event.Label,
                                        event.NewPosition);
    }
    if (event.Kind == Kind::Destroyed) {
      (void)WindowReadiness::ForgetWindowReadiness(services.Readiness, event.Label);
      if (services.Shell != nullptr)
        WindowPositions::FlushWindowPosition(*services.Shell, services.Runtime, services.Placements, event.Label);
      // Without the tracker there is nothing to save: the main window's end ends the run.
      if (event.Label == "main" && services.Shell != nullptr) services.Shell->RequestExit(0);
    }
    if (event.Kind == Kind::CloseRequested && event.Label == "hud") return Platform::Shell::CloseAction::Prevent;
    return Platform::Shell::CloseAction::Allow;
  };
  return config;
}

int RunDesktop() {
  const std::optional<fs::path> data_folder = DataFolder();
  const std::optional<fs::path> program_folder = Platform::ExecutablePath::ExecutableDirectory();
  if (!data_folder || !program_folder) {
    std::fputs("Failed to setup app: the data folder or the program's folder is unknown.\n", stderr);
    return 101;
  }
  const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  DesktopServices services(*program_folder, *data_folder);
  auto created = Platform::GtkShell::GtkShell::Create(MakeShellConfig(services, context));
  if (!created) {
    std::fprintf(stderr, "Could not run VenkTracker: %s\n", created.error().Text.c_str());
    return 101;
  }
  Platform::GtkShell::GtkShell& shell = **created;
  services.Shell = &shell;
  if (auto window = shell.CreateWindow(context.MainWindow); !window) {
    std::fprintf(stderr, "Could not run VenkTracker: %s\n", window.error().Text.c_str());
    return 101;
  }
  services.Runtime.Spawn(UiAssets::WatchUiAssets(services.Runtime, shell, services.Assets));
  const int code = shell.Run();
  // The close writes every window's last position (until the close sequence
  // with the final save takes this over).
  for (auto& [label, entry] : services.Placements.Entries) {
    if (auto saved = WindowPositions::PersistWindowPosition(*entry, std::nullopt); !saved)
      std::fprintf(stderr, "Could not save a window position. %s\n", saved.error().Message.c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructor may run under the run time's live threads.
  std::_Exit(code);
}

}  // namespace Desktop::DesktopRun
