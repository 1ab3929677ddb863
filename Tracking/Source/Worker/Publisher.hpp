#pragma once
// Publisher: brings every observer up to date with a new tracker snapshot:
// the companion's session, the activity log's tracker lines, the windows'
// settings, the tracker pages and the HUD, in that order. The desktop shell
// implements PublishTarget; nothing in it may block on a window or fail back
// into the worker. Thread: worker (the target's calls run there).

#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::Publisher {

inline constexpr std::string_view kTrackerWindows[] = {"main", "spots", "report"};

class PublishTarget {
 public:
  virtual ~PublishTarget() = default;
  // The companion shows a fresh scene when the session differs from its own.
  virtual void PublishCompanionScene(const std::string& session_id) = 0;
  // LogTrackerStatus of the activity log.
  virtual void LogTrackerStatus(const SnapshotRecords::TrackingSnapshot& snapshot) = 0;
  // Posts the window-preference task to the main thread (dropped when it cannot be posted).
  virtual void PostWindowPreferences(const Config::WindowPreferences& preferences) = 0;
  // "tracking-state" to one window; a label without a window receives nothing.
  virtual void EmitTrackingState(std::string_view label, const SnapshotRecords::TrackingSnapshot& snapshot) = 0;
  // "hud-state" to the window "hud".
  virtual void EmitHudState(const SnapshotRecords::HudSnapshot& hud) = 0;
};

void PublishTrackingState(PublishTarget& target, const SnapshotRecords::TrackingSnapshot& snapshot);

// The fake of tests and the harness: records every call in order. Thread: any.
class RecordingPublishTarget final : public PublishTarget {
 public:
  struct Call {
    std::string What;   // "Companion", "Status", "Preferences", "TrackingState", "HudState".
    std::string Label;  // The window of a TrackingState call, the session of a Companion call.
    SnapshotRecords::TrackingSnapshot Snapshot;  // For Status and TrackingState.
  };
  void PublishCompanionScene(const std::string& session_id) override;
  void LogTrackerStatus(const SnapshotRecords::TrackingSnapshot& snapshot) override;
  void PostWindowPreferences(const Config::WindowPreferences& preferences) override;
  void EmitTrackingState(std::string_view label, const SnapshotRecords::TrackingSnapshot& snapshot) override;
  void EmitHudState(const SnapshotRecords::HudSnapshot& hud) override;

  std::vector<Call> Calls() const;
  // The snapshots sent to "main", in order: one per publish.
  std::vector<SnapshotRecords::TrackingSnapshot> Published() const;
  void Clear();
  // Waits until a snapshot sent to "main" satisfies `accept`, at most `timeout`.
  bool WaitFor(const std::function<bool(const SnapshotRecords::TrackingSnapshot&)>& accept,
               std::chrono::milliseconds timeout);

 private:
  void Record(Call call);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;  // Guarded by mutex_.
};

}  // namespace Tracking::Publisher
