#pragma once
// DesktopRun: the desktop run of the program. It builds the application
// context, configures the shell with the page schemes, the command table and
// the window events, and opens the main window while a helper thread seeds the
// price caches from the built-in snapshots; it joins that thread, runs the
// setup hook and hands the main thread to the event loop until the program
// exits, which it does once the threads it started have ended. SIGTERM,
// SIGINT and SIGHUP close it as the main window's close does. Thread: main.

#include "Desktop/Source/Run/ApplicationContext.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Platform/Source/CloseSignals.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/GtkShell.hpp"

#include <filesystem>
#include <optional>

namespace Desktop::DesktopRun {

inline constexpr std::string_view kSetupFailedLead = "Failed to setup app: error encountered during setup hook: ";

// The cache folder's start (none: nothing happens): writes the built-in
// regional price snapshots where the cache is older or unusable, then takes
// the cached runtime-resource selection when it proves itself. Returns the
// seeding's failure, remembered for the activity log and shown nowhere else;
// a bad selection is dropped.
std::optional<Logic::CommandError> PrepareCacheFolder(const std::optional<std::filesystem::path>& cache_folder);

// The shell's configuration: pages, policy, schemes, commands and window events.
// `fallback` gets the commands the table does not know (tests only).
Platform::GtkShell::GtkShellConfig MakeShellConfig(const Services::ServicesHandle& services,
                                                   const CloseLatch::LatchHandle& latch,
                                                   const ApplicationContext::ApplicationContext& context,
                                                   Platform::Shell::CommandHandler fallback = nullptr);

// The global shortcut's presses toggle tracking once the capture owner exists.
Platform::GlobalShortcuts::ShortcutHandler ShortcutHandler(const Services::ServicesHandle& services);

// A close signal (SIGTERM, SIGINT, SIGHUP) is the system asking the program
// to close: it takes the path of the main window's close request, refused and
// turned into the application's close, whose task it returns; nothing while
// a close runs. Main thread.
std::optional<Platform::Runtime::TaskHandle> HandleCloseSignal(Services::SharedServices& services,
                                                               CloseLatch::CloseLatch& latch);

// The handler the desktop run installs for the close signals. Main thread.
Platform::CloseSignals::CloseSignals::Handler MakeCloseSignalHandler(const Services::ServicesHandle& services,
                                                                     const CloseLatch::LatchHandle& latch);

// The process ends inside: with the loop's exit code once the threads of the
// services have ended, or with 101 when the start fails (after what it had
// started has ended).
int RunDesktop();

}  // namespace Desktop::DesktopRun
