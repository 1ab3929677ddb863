#pragma once
// HudWindow: the HUD overlay: a borderless, transparent, always-on-top window
// that lets the mouse through unless the user may drag it, never takes the
// keyboard focus and has no taskbar button. PresentHudWindow creates it on
// demand and brings it in line with the window preferences; the drag
// functions store where the user dragged it, 500 ms after the last move.
// `DragOwner` is the state of a drag: a generation raised by every move while
// dragging (so a superseded delayed save does nothing) and whether a drag is
// active. Thread: PresentHudWindow and ScheduleHudPositionSave on the main
// thread; HudDrag and the delayed save are tasks; DragOwner is atomics only.
//
//   HudServices hud{shell, readiness, drag, music};
//   if (auto shown = PresentHudWindow(hud, snapshot.Config.Window); !shown) Report(shown.error());

#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/Requests.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Desktop::HudWindow {

class DragOwner {
 public:
  std::atomic<uint64_t> DragGeneration = 0;
  std::atomic<bool> DragActive = false;
};

inline constexpr std::string_view kHudLabel = "hud";
inline constexpr std::string_view kHudUrl = "index.html?role=hud";
inline constexpr std::string_view kHudMonitorUnavailable = "HUD monitor unavailable.";
inline constexpr std::string_view kHudActionRejected = "HUD action rejected.";
inline constexpr std::string_view kHudDraggingDisabled = "HUD dragging is disabled.";
inline constexpr std::chrono::milliseconds kHudSaveDelay{500};

// How the HUD window is created: hidden (its page reveals it), 502 x 361.
Platform::Shell::WindowSettings HudWindowSettings();

// The custom placement is exactly "custom"; every other text is the default one.
bool IsCustomPlacement(const Tracking::Config::WindowPreferences& preferences);

struct HudServices {
  Platform::Shell::Shell& Shell;
  WindowReadiness::ReadinessOwner& Readiness;
  DragOwner& Drag;
  const MusicCapture::MusicOwner& Music;
};

// The monitor the HUD goes on: custom with a monitor name, the first monitor
// of that name; custom without, the first unnamed monitor; else (and without a
// match) the primary one; none at all: "HUD monitor unavailable.".
Logic::Expected<Platform::Shell::Monitor> ChooseHudMonitor(Platform::Shell::Shell& shell,
                                                           const Tracking::Config::WindowPreferences& preferences);

// The HUD's outer top-left corner, physical, for its fitted `outer` size and
// `zoom` on `monitor`: the default place sits left of the work area, centred
// 50 zoomed pixels above the middle; the custom place is the stored offset
// (32 and centred when unset). The top always stays in the work area, and in
// the custom placement the whole window when it fits.
Platform::Shell::Position HudPosition(const Tracking::Config::WindowPreferences& preferences,
                                      const Platform::Shell::Monitor& monitor, double zoom,
                                      Platform::Shell::Size outer);

// (position - origin) / scale rounded to the nearest integer, halves away from
// zero, saturated to 32 bits; NaN gives 0: a physical place as a logical
// offset from a monitor's work area.
int32_t LogicalOffset(int32_t position, int32_t origin, double scale);

// Clears DragActive (placing is not a user drag); with the HUD switched off
// hides an existing HUD and creates none; otherwise creates it when missing,
// sets its stacking, click-through and focus, fits and places it, and shows
// it when its page has been revealed. A failure ends the call with its error;
// settings already made stay. Main thread.
Logic::Expected<void> PresentHudWindow(const HudServices& services,
                                       const Tracking::Config::WindowPreferences& preferences);

// The current window preferences (the tracker's snapshot).
using PreferencesRead = std::function<Platform::Runtime::Task<Logic::Expected<Tracking::Config::WindowPreferences>>()>;

// The body of hud_drag: the HUD only ("HUD action rejected."), in the custom
// placement with dragging allowed ("HUD dragging is disabled."); sets
// DragActive and starts the shell's drag of the HUD, clearing DragActive
// again when the drag cannot start. Task.
Platform::Runtime::Task<Logic::Expected<void>> HudDrag(Platform::Shell::Shell& shell, DragOwner& drag,
                                                       std::string label, PreferencesRead read);

// Waits until a move's save is due; false ends the save without effect.
// Production waits kHudSaveDelay on the run time; tests step a fake clock.
using HudSavePace = std::function<Platform::Runtime::Task<bool>()>;
HudSavePace HudSaveDelay();

// Stores the HUD's place with the tracker (SetHudPosition).
using HudPositionSender =
    std::function<Platform::Runtime::Task<Logic::Expected<void>>(Tracking::Requests::SetHudPosition)>;

struct DragSaveServices {
  Platform::Shell::Shell& Shell;
  Platform::Runtime::Runtime& Runtime;
  DragOwner& Drag;
  HudPositionSender Send;
  HudSavePace Pace;
};

// A Moved event of the HUD at `position` (physical): ignored unless a drag is
// active; else raises the drag generation, notes the HUD's monitor and
// starts the delayed save, whose handle it returns. Main thread.
std::optional<Platform::Runtime::TaskHandle> ScheduleHudPositionSave(const DragSaveServices& services,
                                                                   Platform::Shell::Position position);

// After the pace: sends the place as offsets from the monitor's work area in
// logical pixels, unless the drag ended, a later move or a captured placement
// superseded this one, or there is no monitor. A refused send goes to every
// window as "tracking-error".
Platform::Runtime::Task<void> SaveHudPositionAfterDrag(DragSaveServices services, uint64_t generation,
                                                       std::optional<Platform::Shell::Monitor> monitor,
                                                       Platform::Shell::Position position);

}  // namespace Desktop::HudWindow
