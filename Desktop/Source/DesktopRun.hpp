#pragma once
// DesktopRun: the desktop run of the program: builds the application context,
// configures the shell with the page schemes, the command table and the window
// events, opens the main window on the embedded page and runs the event loop on
// the calling (main) thread until the program exits. Thread: main.

#include "Desktop/Source/ApplicationContext.hpp"
#include "Desktop/Source/Commands.hpp"
#include "Desktop/Source/UiAssets.hpp"
#include "Desktop/Source/WindowCommands.hpp"
#include "Desktop/Source/WindowPlacement.hpp"
#include "Desktop/Source/WindowPositions.hpp"
#include "Desktop/Source/WindowReadiness.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Source/Runtime.hpp"

#include <filesystem>
#include <vector>

namespace Desktop::DesktopRun {

// The shared services of the windows, created once by the run (or a test).
// `Shell` is set as soon as the shell exists, before any hook can run.
struct DesktopServices {
  DesktopServices(const std::filesystem::path& program_folder, const std::filesystem::path& data_folder);

  Platform::Runtime::Runtime Runtime;
  UiAssets::AssetOwner Assets;
  WindowReadiness::ReadinessOwner Readiness;
  WindowPlacement::PlacementSet Placements;  // Restored from the saved positions.
  // The saved positions that could not be read, for the activity log.
  std::vector<Logic::CommandError> PositionErrors;
  WindowCommands::ReportPlacement Report;
  Platform::Shell::Shell* Shell = nullptr;

  Commands::CommandServices CommandServices();
};

// The shell's configuration: pages, policy, schemes, commands and window events.
// `fallback` gets the commands the table does not know (the tests' stand-ins).
Platform::GtkShell::GtkShellConfig MakeShellConfig(DesktopServices& services,
                                                   const ApplicationContext::ApplicationContext& context,
                                                   Platform::Shell::CommandHandler fallback = nullptr);

// Returns only when the shell cannot start (exit code 101); otherwise the process
// ends inside, with the loop's exit code.
int RunDesktop();

}  // namespace Desktop::DesktopRun
