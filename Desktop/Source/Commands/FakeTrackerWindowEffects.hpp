#pragma once
// FakeTrackerWindowEffects: the recording stand-in of tracking_command's
// window side for tests: it records every call and answers with the
// outcomes the test sets. Thread: any (one mutex guards the record).

#include "Desktop/Source/Commands/TrackerCommand.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Desktop::FakeTrackerWindowEffects {

class FakeTrackerWindowEffects final : public TrackerCommand::TrackerWindowEffects {
 public:
  Platform::Runtime::Task<Logic::Expected<void>> CaptureHudPlacement(
      Tracking::Config::WindowPreferences& window) override {
    std::lock_guard lock(mutex_);
    placements_.push_back(window);
    if (PlacementError) co_return Logic::Unexpected(*PlacementError);
    if (CapturedPlace && window.HudPosition == "custom") {
      window.HudX = CapturedPlace->HudX;
      window.HudY = CapturedPlace->HudY;
      window.HudMonitor = CapturedPlace->HudMonitor;
    }
    co_return Logic::Expected<void>();
  }

  Platform::Runtime::Task<TrackerCommand::EffectsOutcome> ApplyWindowPreferences(
      Tracking::Config::WindowPreferences window) override {
    std::lock_guard lock(mutex_);
    applied_.push_back(std::move(window));
    co_return Effects;
  }

  Platform::Runtime::Task<Logic::Expected<void>> RequestWindowClose(std::string label) override {
    std::lock_guard lock(mutex_);
    closed_.push_back(std::move(label));
    if (CloseError) co_return Logic::Unexpected(*CloseError);
    co_return Logic::Expected<void>();
  }

  std::vector<Tracking::Config::WindowPreferences> Placements() const {
    std::lock_guard lock(mutex_);
    return placements_;
  }
  std::vector<Tracking::Config::WindowPreferences> Applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }
  std::vector<std::string> Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Set by the test before the call.
  std::optional<Logic::CommandError> PlacementError;
  std::optional<Tracking::Config::WindowPreferences> CapturedPlace;  // Its HudX, HudY, HudMonitor are written.
  TrackerCommand::EffectsOutcome Effects;
  std::optional<Logic::CommandError> CloseError;

 private:
  mutable std::mutex mutex_;
  std::vector<Tracking::Config::WindowPreferences> placements_;  // Guarded by mutex_.
  std::vector<Tracking::Config::WindowPreferences> applied_;     // Guarded by mutex_.
  std::vector<std::string> closed_;                              // Guarded by mutex_.
};

}  // namespace Desktop::FakeTrackerWindowEffects
