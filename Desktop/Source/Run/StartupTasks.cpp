// StartupTasks: the first snapshot, the overlay keeper and the shortcut toggle.

#include "Desktop/Source/Run/StartupTasks.hpp"

#include "Desktop/Source/Commands/CoupledRequests.hpp"
#include "Platform/Source/Heap.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace Desktop::StartupTasks {

namespace {

using Platform::Shell::Monitor;
using Platform::Shell::Position;
using Platform::Shell::Size;

// Asks the worker for its first snapshot, keeps the overlays shown and the window preferences
// matched to the monitors, and turns a shortcut press into a tracking toggle. The text helpers
// feed DescribeDisplayLayout, whose result the keeper compares between passes to notice a changed
// arrangement. KeepOverlayPresentation owns one OverlayKeeper and alternates waiting with passes,
// so passes never overlap and the applied layout needs no lock. Window work is posted to the main
// thread, and Reapply gets its outcome back through a one-shot channel.
std::string PositionText(Position position) { return std::to_string(position.X) + "," + std::to_string(position.Y); }
std::string SizeText(Size size) { return std::to_string(size.Width) + "x" + std::to_string(size.Height); }

// Names carry their length, so no name can read as another field.
std::string NameText(const std::optional<std::string>& name) {
  // "Main" becomes "4:Main" and an empty name "0:", so a monitor really named "none" gives
  // "4:none" and differs from a missing name.
  if (!name) return "none";
  return std::to_string(name->size()) + ":" + *name;
}

std::string ScaleText(double scale) {
  char buffer[32];
  // to_chars writes the shortest text that reads back as the same double, whatever the locale:
  // 1.25 gives "1.25" and 1.0 gives "1". That always fits in 32 characters, so the error code is
  // not consulted.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, scale);
  return std::string(buffer, written.ptr);
}

// A monitor "A" at 0,0 of 1920x1080 with a 1920x1040 work area and scale 1.5 gives
// "1:A|0,0|1920x1080|0,0+1920x1040|1.5".
std::string DescribeMonitor(const Monitor& monitor) {
  return NameText(monitor.Name) + "|" + PositionText(monitor.Origin) + "|" + SizeText(monitor.FullSize) + "|" +
         PositionText(monitor.WorkOrigin) + "+" + SizeText(monitor.WorkSize) + "|" + ScaleText(monitor.ScaleFactor);
}

Tracking::Requests::CommandRequest ReadRequest() { return Tracking::Requests::Read{}; }

// The owner handle is taken by value so the suspended coroutine keeps it alive; the shell is a
// reference and must outlive the task.
Task<void> ToggleTracking(Platform::Shell::Shell& shell, CaptureNetwork::OwnerHandle owner) {
  auto toggled = co_await CoupledRequests::ToggleTrackingFromShortcut(std::move(owner));
  if (!toggled)
    Logic::IgnoreError(shell.EmitAll("tracking-error", Tracking::CommandErrorText::CommandErrorJson(toggled.error())),
                       "events to windows are fire-and-forget");
}

}  // namespace

Task<void> RequestInitialSnapshot(Tracking::Worker::TrackingWorker worker) {
  Tracking::Requests::CommandRequest read = ReadRequest();
  // The reply is awaited although it is dropped, so that the memory release below runs after the
  // worker has answered.
  Logic::IgnoreError(co_await worker.SendTrackingCommand(std::move(read)),
                     "the worker publishes its snapshot whatever the reply");
  // The worker has loaded what it keeps: the start-up's reads are freed.
  Platform::Heap::ReleaseFreedMemory();
}

Platform::Shell::ShellResult<std::string> DescribeDisplayLayout(Platform::Shell::Shell& shell) {
  const std::optional<Monitor> primary = TRY(shell.PrimaryMonitor());
  const std::vector<Monitor> monitors = TRY(shell.AvailableMonitors());
  // Because the primary monitor leads the key, making another monitor the primary changes the text
  // even if every description stays the same.
  std::string key = primary ? NameText(primary->Name) + "@" + PositionText(primary->Origin) : "none";
  std::vector<std::string> descriptions;
  for (const Monitor& monitor : monitors) descriptions.push_back(DescribeMonitor(monitor));
  // Without the sort, the same monitors listed in another order would look like a new layout and
  // cause a needless re-apply.
  std::sort(descriptions.begin(), descriptions.end());
  for (const std::string& description : descriptions) key += "|" + description;
  return key;
}

OverlayKeeper::OverlayKeeper(KeeperServices services) : services_(services) {
  // If this read fails the member stays empty, which equals no text, so the first pass that can
  // read the layout re-applies the preferences.
  if (auto layout = DescribeDisplayLayout(services_.Shell)) applied_layout_ = std::move(*layout);
}

Task<void> OverlayKeeper::RunPass() {
  if (services_.Latch.IsSet()) co_return;
  const WindowEffects::EffectServices effects = services_.Effects;
  CloseLatch::CloseLatch& latch = services_.Latch;
  const ActivityLog::ActivityLog& log = services_.Log;
  // The closure may run after this pass has ended, so it copies the effects bundle and refers to
  // the long-lived latch and log rather than to the keeper.
  auto restore = [effects, &latch, &log] { WindowEffects::RestoreOverlayPresentation(effects, latch, log); };
  Logic::IgnoreError(services_.Shell.PostToMain(std::move(restore)),
                     "a pass whose request cannot reach the main thread simply drops it");
  auto layout = DescribeDisplayLayout(services_.Shell);
  if (!layout) co_return;
  if (applied_layout_ == *layout) co_return;
  Tracking::Requests::CommandRequest read = ReadRequest();
  auto snapshot = co_await services_.Worker.SendTrackingCommand(std::move(read));
  // Leaving here keeps the old applied layout, so the next pass sees the difference again and
  // retries.
  if (!snapshot) co_return;
  const bool applied = co_await Reapply(std::move(snapshot->Config.Window));
  // Stores the layout read before the waits. If A was applied, B was read and the monitors became
  // C meanwhile, B is stored and the next pass re-applies for C.
  if (applied) applied_layout_ = std::move(*layout);
}

Task<bool> OverlayKeeper::Reapply(Tracking::Config::WindowPreferences preferences) {
  auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
  // Behind a shared_ptr the sender can be moved out inside a lambda that is not mutable, and the
  // lambda itself stays copyable.
  auto held = std::make_shared<Platform::Channels::OneShotSender<bool>>(std::move(sender));
  const WindowEffects::EffectServices effects = services_.Effects;
  CloseLatch::CloseLatch& latch = services_.Latch;
  auto posted = services_.Shell.PostToMain([held, effects, &latch, preferences] {
    WindowEffects::ReapplyWindowPreferences(effects, latch, preferences, std::move(*held));
  });
  if (!posted) co_return false;
  const std::optional<bool> answer = co_await receiver.Receive();
  // No answer counts as not applied, so a later pass tries again.
  co_return answer.value_or(false);
}

KeeperPace KeeperPeriod() {
  return []() -> Task<bool> {
    const Platform::Runtime::Duration period = kKeeperPeriod;
    co_await Platform::Runtime::Sleep(period);
    co_return true;
  };
}

Task<void> KeepOverlayPresentation(KeeperServices services, KeeperPace pace) {
  OverlayKeeper keeper(services);
  for (;;) {
    // The wait comes first and starts anew after each pass: with the 500 ms pace, a pass of 40 ms
    // puts the next one about 540 ms after its start.
    const bool due = co_await pace();
    if (!due) break;
    co_await keeper.RunPass();
  }
}

std::optional<Platform::Runtime::TaskHandle> HandleGlobalShortcut(const ShortcutServices& services,
                                                                  const Platform::GlobalShortcuts::Shortcut&,
                                                                  Platform::GlobalShortcuts::ShortcutState state) {
  // Ignoring the release makes one press and release a single toggle.
  if (state != Platform::GlobalShortcuts::ShortcutState::Pressed) return std::nullopt;
  return services.Runtime.Spawn(ToggleTracking(services.Shell, services.Capture));
}

Platform::GlobalShortcuts::ShortcutHandler MakeShortcutHandler(ShortcutServices services) {
  return [services](const Platform::GlobalShortcuts::Shortcut& shortcut,
                    Platform::GlobalShortcuts::ShortcutState state) {
    (void)HandleGlobalShortcut(services, shortcut, state);
  };
}

}  // namespace Desktop::StartupTasks
