#pragma once
// DesktopPublisher: the tracking worker's publish target in the desktop
// program. It moves the companion's session along, writes the tracker's
// status lines, posts the window-preference task to the main thread, and
// sends "tracking-state" to the tracker pages and "hud-state" to the HUD.
// Nothing here waits for the main thread: events and the preference task are
// posted, and a failed post or emit is dropped. Holds a weak handle of the
// application, so it never keeps the services alive.
// Thread: worker (every call of the target).

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"

#include <string>
#include <string_view>

namespace Desktop::DesktopPublisher {

inline constexpr std::string_view kTrackingStateEvent = "tracking-state";
inline constexpr std::string_view kHudStateEvent = "hud-state";
inline constexpr std::string_view kHudWindow = "hud";

// What LogTrackerStatus reads of a snapshot.
ActivityLog::TrackerStatus TrackerStatusOf(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot);

// Applies window preferences to the open windows (what differs from the
// last applied ones); "WindowEffect" when the window services are not all
// registered. Main thread.
Logic::Expected<void> ApplyPublishedPreferences(Services::SharedServices& services,
                                                const Tracking::Config::WindowPreferences& preferences);

// The window-preference task: applies `preferences` and sends a failure as
// "tracking-error" to every window. Main thread.
void RunWindowPreferenceTask(Services::SharedServices& services, const Tracking::Config::WindowPreferences& preferences);

class DesktopPublishTarget final : public Tracking::Publisher::PublishTarget {
 public:
  DesktopPublishTarget(Services::WeakServices application, ActivityLog::ActivityLog log)
      : application_(std::move(application)), log_(std::move(log)) {}

  void PublishCompanionScene(const std::string& session_id) override;
  void LogTrackerStatus(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) override;
  void PostWindowPreferences(const Tracking::Config::WindowPreferences& preferences) override;
  void EmitTrackingState(std::string_view label, const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) override;
  void EmitHudState(const Tracking::SnapshotRecords::HudSnapshot& hud) override;

 private:
  const Services::WeakServices application_;
  const ActivityLog::ActivityLog log_;
  // Each publish differs from the one before in a few rows; the three
  // tracker windows and the HUD get the same rows' texts.
  Tracking::SnapshotJson::SnapshotTextCache texts_;
};

}  // namespace Desktop::DesktopPublisher
