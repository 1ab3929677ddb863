#pragma once
// TrackerCommand: `tracking_command`, the one command through which pages
// drive the tracker: the per-window allow-list of requests, a Configure's
// shortcut check and HUD placement, the hand-over to the capture owner's
// coordination, the "Tracker action failed." activity line, a Configure's
// desktop effects and the spot picker's close after a choice made in it.
// Thread: runs as a task of the run time; the window effects hop to the main
// thread behind their interface.
//
//   TrackerCommandServices services{&coordinator, &effects, &log};
//   auto snapshot = co_await RunTrackingCommand(services, call.Label, std::move(request));

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Notification.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/Requests.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Desktop::TrackerCommand {

using Platform::Runtime::Task;
using Tracking::Requests::CommandRequest;
using Tracking::Requests::RequestKind;
using Tracking::SnapshotRecords::TrackingSnapshot;

using Tracking::Requests::RequestKindSet;

// The main window may send every request but these.
inline constexpr RequestKindSet kRefusedToMain{RequestKind::Pickup, RequestKind::DevelopmentLoot,
                                               RequestKind::SetHudPosition, RequestKind::Close};
// The spot picker and the report window may send these alone.
inline constexpr RequestKindSet kSpotsRequests{RequestKind::SelectSpot, RequestKind::SetAutoSpotDetection,
                                               RequestKind::Read};
inline constexpr RequestKindSet kReportRequests{RequestKind::Read};
inline constexpr std::string_view kRejection = "This command is unavailable through the public bridge.";
inline constexpr std::string_view kFailureContext = "Tracker action failed.";
inline constexpr std::string_view kEffectsFailedLead = "Preferences were saved, but a desktop effect failed: ";

// Whether the window `label` may send a request of `kind`.
bool IsRequestAllowed(std::string_view label, RequestKind kind);

// The capture owner's coordination of a tracker request (stops capture
// before requests that change the session, starts it when the tracker runs).
class TrackerCoordinator {
 public:
  virtual ~TrackerCoordinator() = default;
  virtual Task<Logic::Expected<TrackingSnapshot>> CoordinateTrackerRequest(CommandRequest request) = 0;
};

// How the main-thread job that applies new window settings ended.
enum class EffectsResult {
  Applied,    // Success, or the job's channel closed without a report.
  NotPosted,  // The event loop is gone; Error is the WindowEffect error.
  Failed,     // An effect failed; Error is its error.
};
struct EffectsOutcome {
  EffectsResult Result = EffectsResult::Applied;
  Logic::CommandError Error;
};

// The window side of tracking_command, wired to the shell by the desktop run.
class TrackerWindowEffects {
 public:
  virtual ~TrackerWindowEffects() = default;
  // May write the HUD's current place into a custom placement's HudX, HudY
  // and HudMonitor; fails with a WindowEffect error.
  virtual Task<Logic::Expected<void>> CaptureHudPlacement(Tracking::Config::WindowPreferences& window) = 0;
  // Posts the job that applies `window` to the open windows and waits for it.
  virtual Task<EffectsOutcome> ApplyWindowPreferences(Tracking::Config::WindowPreferences window) = 0;
  // Sends the close request a click on the window's close button sends;
  // fails with a WindowEffect error when it cannot be sent.
  virtual Task<Logic::Expected<void>> RequestWindowClose(std::string label) = 0;
};

struct TrackerCommandServices {
  TrackerCoordinator* Coordinator = nullptr;
  TrackerWindowEffects* Effects = nullptr;
  const ActivityLog::ActivityLog* Log = nullptr;
};

// tracking_command once its "request" argument was read: the label test
// (CommandRejected, nothing else happens), then the work; every failure of
// the coordination adds one "Error" line to the activity log.
Task<Logic::Expected<TrackingSnapshot>> RunTrackingCommand(TrackerCommandServices services, std::string label,
                                                           CommandRequest request);

// The whole command: reads "request" (an argument failure is answered as a
// JSON string), runs it and answers with the snapshot's JSON or the error.
Task<void> HandleTrackingCommand(TrackerCommandServices services, Platform::Shell::CommandCall call);

}  // namespace Desktop::TrackerCommand
