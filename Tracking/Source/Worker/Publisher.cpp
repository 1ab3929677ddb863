// Publisher: the publish order and the recording target.

#include "Tracking/Source/Worker/Publisher.hpp"

#include "Tracking/Source/Pages/Hud.hpp"

namespace Tracking::Publisher {

// Hands one snapshot to every observer in a fixed order, and keeps a record of such calls for
// tests. With three window labels, one publish gives a recording target seven calls. All of its
// overrides go through Record, which appends under the mutex and wakes WaitFor, while the readers
// return copies made under the same mutex.
void PublishTrackingState(PublishTarget& target, const SnapshotRecords::TrackingSnapshot& snapshot) {
  target.PublishCompanionScene(snapshot.SessionId);
  target.LogTrackerStatus(snapshot);
  target.PostWindowPreferences(snapshot.Config.Window);
  for (std::string_view label : kTrackerWindows) target.EmitTrackingState(label, snapshot);
  target.EmitHudState(Hud::BuildHudSnapshot(snapshot));
}

void RecordingPublishTarget::Record(Call call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Notified after the lock is released, so a woken waiter does not at once block on it.
  changed_.notify_all();
}

void RecordingPublishTarget::PublishCompanionScene(const std::string& session_id) {
  Record({"Companion", session_id, {}});
}

void RecordingPublishTarget::LogTrackerStatus(const SnapshotRecords::TrackingSnapshot& snapshot) {
  Record({"Status", "", snapshot});
}

void RecordingPublishTarget::PostWindowPreferences(const Config::WindowPreferences&) {
  Record({"Preferences", "", {}});
}

void RecordingPublishTarget::EmitTrackingState(std::string_view label,
                                               const SnapshotRecords::TrackingSnapshot& snapshot) {
  // Only the call for "main" carries the snapshot; Published and WaitFor look at that label alone.
  Record({"TrackingState", std::string(label), label == "main" ? snapshot : SnapshotRecords::TrackingSnapshot{}});
}

void RecordingPublishTarget::EmitHudState(const SnapshotRecords::HudSnapshot&) { Record({"HudState", "hud", {}}); }

bool RecordingPublishTarget::WaitFor(const std::function<bool(const SnapshotRecords::TrackingSnapshot&)>& accept,
                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The whole list is scanned before the first wait and after each wake, so a snapshot recorded
  // earlier counts too unless Clear removed it. `accept` runs with mutex_ held and must not call
  // back into this object.
  return changed_.wait_for(lock, timeout, [&] {
    for (const Call& call : calls_)
      if (call.What == "TrackingState" && call.Label == "main" && accept(call.Snapshot)) return true;
    return false;
  });
}

std::vector<RecordingPublishTarget::Call> RecordingPublishTarget::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SnapshotRecords::TrackingSnapshot> RecordingPublishTarget::Published() const {
  std::lock_guard lock(mutex_);
  std::vector<SnapshotRecords::TrackingSnapshot> published;
  for (const Call& call : calls_)
    if (call.What == "TrackingState" && call.Label == "main") published.push_back(call.Snapshot);
  return published;
}

void RecordingPublishTarget::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace Tracking::Publisher
