#pragma once
// WindowEffects: `EffectOwner`, what the desktop last did about the user's
// window preferences: the global shortcut it registered and the preferences
// it last applied in full; and the main-thread steps that bring the open
// windows in line with a preferences record and keep the overlays shown.
// Thread: main for the applying; the lock is short everywhere else.
//
//   EffectServices effects{shell, shortcuts, owner, placements, readiness, report, companion, drag, music};
//   if (auto applied = ApplyWindowPreferences(effects, snapshot.Window); !applied) Emit(applied.error());

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Shell.hpp"
#include "Platform/Source/ThreadChecker.hpp"
#include "Tracking/Source/Pages/Config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Desktop::WindowEffects {

struct EffectState {
  std::string RegisteredShortcut;  // Empty: none registered.
  std::optional<Tracking::Config::WindowPreferences> Applied;
};

// Main-thread state: the applying reaches it through MainThreadState(),
// which checks the thread. The setup may make the owner on another thread,
// so it binds to the thread of its first use.
class EffectOwner {
 public:
  EffectOwner() { DRAVEL_DETACH_FROM_THREAD(thread_); }

  Platform::PoisonMutex::PoisonMutex<EffectState>& MainThreadState() {
    DRAVEL_CHECK_THREAD(thread_);
    return State;
  }

  Platform::PoisonMutex::PoisonMutex<EffectState> State;  // Tests read it directly.

 private:
  DRAVEL_THREAD_CHECKER(thread_);
};

inline constexpr std::string_view kEffectOwnerUnavailable = "Window effect owner unavailable.";
using WindowCommands::kReportGeometryUnavailable;
inline constexpr std::string_view kOverlayRestoreContext = "Overlay presentation could not be restored.";
inline constexpr std::string_view kEffectsUnavailable = "Window effects are unavailable.";
inline constexpr std::string_view kCompanionScaleInvalid = "Companion scale must be 50–200% in steps of 5%.";

// What applying window preferences touches. Every member outlives the
// program's windows (they are shared services).
struct EffectServices {
  Platform::Shell::Shell& Shell;
  Platform::GlobalShortcuts::GlobalShortcuts& Shortcuts;
  EffectOwner& Effects;
  const WindowPlacement::PlacementSet& Placements;
  WindowReadiness::ReadinessOwner& Readiness;
  WindowCommands::ReportPlacement& Report;
  CompanionWindow::CompanionOwner& Companion;
  HudWindow::DragOwner& Drag;
  const MusicCapture::MusicOwner& Music;
};

// The window effects from the registered services; none while the shell, the
// shortcuts or one of the window owners is not registered yet. Any thread.
std::optional<EffectServices> EffectServicesOf(const Services::SharedServices& services);

// The settings' shortcut text ("Ctrl + Alt + K") as the global-shortcut
// service registers it; the error is the parser's sentence.
Logic::Expected<Platform::GlobalShortcuts::Shortcut> ParseSettingsShortcut(std::string_view text);

// Brings the open windows in line with `preferences`: the global shortcut,
// then always-on-top and fitting of "main", "spots" and "report", then the
// companion's scale and window (its scale checked first), then the HUD's
// presentation (created, hidden or placed). Does
// nothing when `preferences` equals the record last applied in full; a
// failing step returns its error at once and leaves that record as it was,
// so the next call runs every step again (steps already done stay done).
// Holds the owner's lock throughout. Main thread.
Logic::Expected<void> ApplyWindowPreferences(const EffectServices& services,
                                             const Tracking::Config::WindowPreferences& preferences);

// The main-thread job tracking_command posts after a saved Configure: applies
// and sends the result back.
void RunApplyWindowPreferences(const EffectServices& services, const Tracking::Config::WindowPreferences& preferences,
                               Platform::Channels::OneShotSender<Logic::Expected<void>> reply);

// Re-shows the overlays that are switched on and exist: the companion when
// its page has read its scene, the HUD when the last applied record has it
// on. Main thread.
Logic::Expected<void> RestoreOverlayWindows(const EffectServices& services);

// The overlay keeper's half-second step: nothing while a close is under way;
// a failure is one "Error" line of the activity log. Main thread.
void RestoreOverlayPresentation(const EffectServices& services, const CloseLatch::CloseLatch& latch,
                                const ActivityLog::ActivityLog& log);

// The overlay keeper's step after a display change: answers false while a
// close is under way; otherwise applies in full (the last applied record
// when there is one, else `snapshot_preferences`), emits a failure as
// "tracking-error" to "main" and answers whether it succeeded. Main thread.
void ReapplyWindowPreferences(const EffectServices& services, const CloseLatch::CloseLatch& latch,
                              const Tracking::Config::WindowPreferences& snapshot_preferences,
                              Platform::Channels::OneShotSender<bool> reply);

}  // namespace Desktop::WindowEffects
