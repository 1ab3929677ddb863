// HudWindow: the HUD's presentation and its drag.

#include "Desktop/Source/Windows/HudWindow.hpp"

#include "Desktop/Source/Services/MainThreadTasks.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Desktop::HudWindow {

namespace {

using Logic::Expected;
using Platform::Runtime::Task;
using Platform::Shell::Monitor;
using Tracking::Config::WindowPreferences;
using WindowErrors::FromShell;

// The comparison is exact; every other HudPosition text means the default place.
constexpr std::string_view kCustomPlacement = "custom";
// The default place is this many zoomed logical pixels left of the work area
// and above its middle; the custom place without an offset 32 in from the left.
constexpr double kDefaultLeft = -4.0;
constexpr double kAboveMiddle = -50.0;
constexpr double kCustomLeft = 32.0;

Logic::Unexpected<Logic::CommandError> WindowEffectFailure(std::string_view message) {
  return Logic::Unexpected(Logic::WindowEffectError(std::string(message)));
}

// Toward zero, saturated to 32 bits; NaN gives 0.
int32_t TruncateToI32(double value) {
  // NaN compares false with both limits and would otherwise reach the cast, which is undefined for
  // it. The limits themselves are exact as doubles.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

// The size is only a start: PresentHudWindow fits the window to its monitor before it may be
// shown.
Platform::Shell::WindowSettings HudWindowSettings() {
  return Platform::Shell::WindowSettings{
      .Label = std::string(kHudLabel),
      .Url = std::string(kHudUrl),
      .Title = "Dravel \u2014 HUD",
      .Width = 502,
      .Height = 361,
      .Resizable = false,
      .Minimizable = false,
      .Maximizable = false,
      .Closable = false,
      .Visible = false,
      .Decorations = false,
      .Shadow = false,
      .Transparent = true,
      .AlwaysOnTop = true,
      .Focusable = false,
      .SkipTaskbar = true,
  };
}

bool IsCustomPlacement(const WindowPreferences& preferences) { return preferences.HudPosition == kCustomPlacement; }

// Undoes the scaling of HudPosition: position 250, origin 100 and scale 1.5 give 100. Subtracting
// as doubles avoids 32-bit overflow. A scale of 0 gives 0 for equal positions and otherwise
// saturates.
int32_t LogicalOffset(int32_t position, int32_t origin, double scale) {
  const double offset = (static_cast<double>(position) - static_cast<double>(origin)) / scale;
  if (std::isnan(offset)) return 0;
  const double rounded = std::round(offset);  // Halves away from zero.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// A custom place whose monitor is no longer listed falls back to the primary one, so the HUD still
// appears. If names repeat, the first match wins.
Expected<Monitor> ChooseHudMonitor(Platform::Shell::Shell& shell, const WindowPreferences& preferences) {
  if (IsCustomPlacement(preferences)) {
    const std::vector<Monitor> monitors = TRY(FromShell(shell.AvailableMonitors()));
    const auto match = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const Monitor& monitor) { return monitor.Name == preferences.HudMonitor; });
    if (match != monitors.end()) return *match;
  }
  const std::optional<Monitor> primary = TRY(FromShell(shell.PrimaryMonitor()));
  if (!primary) return WindowEffectFailure(kHudMonitorUnavailable);
  return *primary;
}

// Works in physical pixels: logical offsets are multiplied by the monitor's scale, while the work
// area and `outer` are used as they are. For the default place with a work area at 0,0 and 1040
// high, a window 361 high, and scale and zoom 1, x is -4 and y is -50 + 520 - 180.5 = 289.5, cut
// to 289.
Platform::Shell::Position HudPosition(const WindowPreferences& preferences, const Monitor& monitor, double zoom,
                                      Platform::Shell::Size outer) {
  const double s = monitor.ScaleFactor;
  const double wx = monitor.WorkOrigin.X;
  const double wy = monitor.WorkOrigin.Y;
  const double ww = monitor.WorkSize.Width;
  const double wh = monitor.WorkSize.Height;
  const double w = outer.Width;
  const double h = outer.Height;
  const bool custom = IsCustomPlacement(preferences);
  double x = 0;
  double y = 0;
  if (custom) {
    // A saved HudX of 100 at scale 1.5 on a work area starting at 1920 gives 2070.
    x = wx + (preferences.HudX ? static_cast<double>(*preferences.HudX) : kCustomLeft) * s;
    // The custom place's offset above the middle is not zoomed.
    y = wy + (preferences.HudY ? static_cast<double>(*preferences.HudY) * s : kAboveMiddle * s + (wh - h) * 0.5);
  } else {
    x = wx + (kDefaultLeft * zoom) * s;
    y = wy + ((kAboveMiddle * zoom) * s + (wh * 0.5 - 0.5 * h));
  }
  // A window taller than the work area leaves no room (the inner maximum gives 0), so it sits at
  // the top edge and runs over the bottom. With 1000 high and a window of 361, y ends at most 639
  // below the top.
  y = std::min(wy + std::max(wh - h, 0.0), std::max(y, wy));
  // The default place hangs off the left edge by design; only the custom one is kept inside.
  if (custom) x = std::min(wx + std::max(ww - w, 0.0), std::max(x, wx));
  return {TruncateToI32(x), TruncateToI32(y)};
}

Expected<void> PresentHudWindow(const HudServices& services, const WindowPreferences& preferences) {
  Platform::Shell::Shell& shell = services.Shell;
  // Cleared before anything moves the window, so the SetPosition below is not saved as a user's
  // drag. A save still waiting finds the flag down and gives up.
  services.Drag.DragActive.store(false);
  // Switched off, a missing window is not created and an existing one is only hidden, ready for
  // reuse. The settings below are applied on every call, to new and existing windows alike.
  if (!shell.HasWindow(kHudLabel)) {
    if (!preferences.HudEnabled) return {};
    TRY_VOID(FromShell(shell.CreateWindow(HudWindowSettings())));
  } else if (!preferences.HudEnabled) {
    return FromShell(shell.Hide(kHudLabel));
  }
  const bool custom = IsCustomPlacement(preferences);
  TRY_VOID(FromShell(shell.SetAlwaysOnTop(kHudLabel, true)));
  // The default HUD always lets clicks through to the game; the custom one
  // takes them while the user may drag it.
  TRY_VOID(FromShell(shell.SetIgnoreCursorEvents(kHudLabel, custom ? !preferences.HudDragging : true)));
  TRY_VOID(FromShell(shell.SetFocusable(kHudLabel, false)));
  const Monitor monitor = TRY(ChooseHudMonitor(shell, preferences));
  const WindowFitting::LayoutSize layout = WindowFitting::HudLayout(custom, services.Music.Enabled.load());
  const double zoom = TRY(WindowFitting::FitWindowToMonitor(shell, kHudLabel, preferences.UiScale, layout.Width,
                                                            layout.Height, layout.Border, monitor));
  // Read after the fitting, which may have changed the size; HudPosition centers and clamps with
  // this value.
  const Platform::Shell::Size outer = TRY(FromShell(shell.OuterSize(kHudLabel)));
  TRY_VOID(FromShell(shell.SetPosition(kHudLabel, HudPosition(preferences, monitor, zoom, outer))));
  // Last, so the window has its size and place before it may appear.
  return WindowReadiness::ShowWindowIfRevealed(shell, services.Readiness, kHudLabel);
}

// `label` and `read` are taken by value because the coroutine may outlive the caller's arguments;
// `shell` and `drag` are references and must stay alive until it ends.
Task<Expected<void>> HudDrag(Platform::Shell::Shell& shell, DragOwner& drag, std::string label, PreferencesRead read) {
  if (label != kHudLabel) co_return WindowEffectFailure(kHudActionRejected);
  // Read anew for each drag, so the current preferences decide and not those the page was loaded
  // with.
  const Expected<WindowPreferences> preferences = co_await read();
  if (!preferences) co_return Logic::Unexpected(preferences.error());
  if (!IsCustomPlacement(*preferences) || !preferences->HudDragging) co_return WindowEffectFailure(kHudDraggingDisabled);
  // Raised before the drag starts, since moves can arrive while it is starting and
  // ScheduleHudPositionSave ignores them while the flag is down. It stays up after a successful
  // start, and a failed start lowers it again.
  drag.DragActive.store(true);
  std::function<Expected<void>()> start = [&shell] { return FromShell(shell.StartDrag(kHudLabel)); };
  const Expected<void> started =
      co_await MainThreadTasks::RunOnMainThread<void>(shell, std::move(start), "The HUD drag was interrupted.");
  if (!started) drag.DragActive.store(false);
  co_return started;
}

// Each save sleeps the full delay on its own; the generation check afterwards lets only the latest
// one through.
HudSavePace HudSaveDelay() {
  return []() -> Task<bool> {
    co_await Platform::Runtime::Sleep(kHudSaveDelay);
    co_return true;
  };
}

std::optional<Platform::Runtime::TaskHandle> ScheduleHudPositionSave(const DragSaveServices& services,
                                                                   Platform::Shell::Position position) {
  // Moves the program makes itself, and moves outside a drag, are not the user's.
  if (!services.Drag.DragActive.load()) return std::nullopt;
  // fetch_add returns the old value, so adding 1 gives this move's own number. Three quick moves
  // get 1, 2 and 3, and after the delay only 3 still matches.
  const uint64_t generation = services.Drag.DragGeneration.fetch_add(1) + 1;
  std::optional<Monitor> monitor;
  // Taken now, so that it belongs to this position. If the query fails, the save later gives up,
  // yet the raised generation has already retired the earlier ones.
  if (auto current = services.Shell.CurrentMonitor(kHudLabel)) monitor = std::move(*current);
  return services.Runtime.Spawn(SaveHudPositionAfterDrag(services, generation, std::move(monitor), position));
}

// `services` is a copy, as the coroutine sleeps long after the scheduling call has returned.
Task<void> SaveHudPositionAfterDrag(DragSaveServices services, uint64_t generation, std::optional<Monitor> monitor,
                                    Platform::Shell::Position position) {
  const bool due = co_await services.Pace();
  // Checked after the wait, because a newer move or a new presentation may have come meanwhile.
  if (!due || !services.Drag.DragActive.load() || services.Drag.DragGeneration.load() != generation || !monitor)
    co_return;
  // Stored relative to the work area and unscaled, the form HudPosition reads: 2070 on an area
  // starting at 1920 with scale 1.5 is saved as 100 and gives 2070 again.
  Tracking::Requests::SetHudPosition place{
      .X = LogicalOffset(position.X, monitor->WorkOrigin.X, monitor->ScaleFactor),
      .Y = LogicalOffset(position.Y, monitor->WorkOrigin.Y, monitor->ScaleFactor),
      .Monitor = monitor->Name,
  };
  // No caller waits for this task's outcome, so a failure is announced to the windows as an event.
  const Expected<void> sent = co_await services.Send(std::move(place));
  if (!sent)
    Logic::IgnoreError(services.Shell.EmitAll("tracking-error", Tracking::CommandErrorText::CommandErrorJson(sent.error())),
                       "events to windows are fire-and-forget");
}

}  // namespace Desktop::HudWindow
