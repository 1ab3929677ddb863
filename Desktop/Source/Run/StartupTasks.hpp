#pragma once
// StartupTasks: the long-lived tasks setup starts last and the handler of the
// global shortcut. RequestInitialSnapshot makes the tracking worker publish its
// first state; KeepOverlayPresentation re-shows the overlays every 500 ms and
// re-applies the window preferences after the display layout changed;
// HandleGlobalShortcut turns a press of the user's shortcut into a start or
// pause of tracking. Thread: the tasks run on the run time and reach the
// windows only through closures posted to the main thread; the handler runs
// on the main thread and only starts a task.

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace Desktop::StartupTasks {

using Platform::Runtime::Task;

inline constexpr std::chrono::milliseconds kKeeperPeriod{500};

// Sends Read once and drops the reply, snapshot or error alike: the worker
// publishes after every request, so the windows get their first state.
Task<void> RequestInitialSnapshot(Tracking::Worker::TrackingWorker worker);

// A text that changes with the monitor arrangement: the primary monitor (none,
// or its name and position), then every monitor's name, position, size, work
// area and scale factor, sorted. Equal layouts give equal texts. Fails with
// the shell's sentence when the monitors cannot be listed. Any thread.
Platform::Shell::ShellResult<std::string> DescribeDisplayLayout(Platform::Shell::Shell& shell);

struct KeeperServices {
  Platform::Shell::Shell& Shell;
  Tracking::Worker::TrackingWorker& Worker;
  CloseLatch::CloseLatch& Latch;
  const ActivityLog::ActivityLog& Log;
  WindowEffects::EffectServices Effects;
};

// The keeper's state between passes: the layout for which the preferences
// were last applied. Thread: the keeper's task.
class OverlayKeeper {
 public:
  // Takes the current layout as applied (none when it cannot be read).
  explicit OverlayKeeper(KeeperServices services);

  // One pass: nothing while a close is under way; else the overlays are
  // re-shown on the main thread (not awaited) and, when the layout differs
  // from the last applied one, the tracker's preferences are read and
  // re-applied on the main thread; only a success moves the applied layout.
  Task<void> RunPass();

  const std::optional<std::string>& AppliedLayout() const { return applied_layout_; }

 private:
  Task<bool> Reapply(Tracking::Config::WindowPreferences preferences);

  KeeperServices services_;
  std::optional<std::string> applied_layout_;
};

// Waits until the next pass is due; false ends the keeper. Production waits
// kKeeperPeriod on the run time; tests step passes by hand.
using KeeperPace = std::function<Task<bool>()>;
KeeperPace KeeperPeriod();

// For the life of the process: one pass per `pace`.
Task<void> KeepOverlayPresentation(KeeperServices services, KeeperPace pace);

struct ShortcutServices {
  Platform::Shell::Shell& Shell;
  Platform::Runtime::Runtime& Runtime;
  CaptureNetwork::OwnerHandle Capture;
};

// A press starts the tracking toggle (pause while tracking, else start) as
// its own task, whose failure goes to every window as "tracking-error"; a
// release does nothing. Returns at once, with the toggle's task when it
// started one. Main thread.
std::optional<Platform::Runtime::TaskHandle> HandleGlobalShortcut(const ShortcutServices& services, const Platform::GlobalShortcuts::Shortcut& shortcut,
                                                                 Platform::GlobalShortcuts::ShortcutState state);

// The handler as the global-shortcut service takes it.
Platform::GlobalShortcuts::ShortcutHandler MakeShortcutHandler(ShortcutServices services);

}  // namespace Desktop::StartupTasks
