#pragma once
// TrackerEffects: tracking_command's window side against the real shell: a
// Configure's HUD placement taken from where the HUD actually is, the
// main-thread job that applies saved window settings, and the close request
// of the spot picker after a choice made in it. Every window operation runs
// in a closure on the main thread; the command's task awaits its one reply.
// Thread: called from tasks of the run time.

#include "Desktop/Source/Services/Services.hpp"
#include "Desktop/Source/Commands/TrackerCommand.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Desktop::TrackerEffects {

using HudWindow::kHudMonitorUnavailable;
using HudWindow::LogicalOffset;

// Where the HUD is, as offsets from its monitor's work area and the monitor's name.
struct HudPlace {
  int32_t X = 0;
  int32_t Y = 0;
  std::optional<std::string> Monitor;
};

// Reads the HUD's place; none when there is no HUD window. Main thread.
Logic::Expected<std::optional<HudPlace>> ReadHudPlace(Platform::Shell::Shell& shell);

class ShellTrackerEffects final : public TrackerCommand::TrackerWindowEffects {
 public:
  explicit ShellTrackerEffects(Services::SharedServices& services) : services_(services) {}

  Platform::Runtime::Task<Logic::Expected<void>> CaptureHudPlacement(Tracking::Config::WindowPreferences& window) override;
  Platform::Runtime::Task<TrackerCommand::EffectsOutcome> ApplyWindowPreferences(
      Tracking::Config::WindowPreferences window) override;
  Platform::Runtime::Task<Logic::Expected<void>> RequestWindowClose(std::string label) override;

 private:
  Services::SharedServices& services_;
};

}  // namespace Desktop::TrackerEffects
