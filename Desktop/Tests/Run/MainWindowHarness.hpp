#pragma once
// MainWindowHarness: the page harness set up as the main window's host: every
// first read of the main page scripted (a snapshot, an empty catalogue, the
// capture network, the activity log and the market's status refused as the
// program refuses a command it lacks), and snapshots made with the tracking
// library's own writer. Test-only.

#include "Desktop/Tests/Run/PageHarness.hpp"
#include "Frontend/Tests/SnapshotSamples.hpp"

#include <string>

namespace Desktop::Testing {

using Tracking::SnapshotRecords::TrackingSnapshot;
using Logic::TrackingPhases::TrackingPhase;

class MainWindowHarness : public PageHarness {
 protected:
  // A sample snapshot (one loot row, one saved session) at `revision` in `phase`.
  static TrackingSnapshot Sample(std::string revision = "1", TrackingPhase phase = TrackingPhase::Idle) {
    TrackingSnapshot snapshot = Frontend::SnapshotSamples::SampleSnapshot(std::move(revision));
    snapshot.Phase = phase;
    if (phase == TrackingPhase::Recovering) snapshot.Recovery = Tracking::PageRecords::RecoverySnapshot{7, "", false};
    snapshot.Config.Region = "NA";
    return snapshot;
  }
  static std::string Json(const TrackingSnapshot& snapshot) { return Tracking::SnapshotJson::RecordJson(snapshot); }

  // Scripts the main page's first reads with `snapshot` as the tracker's state.
  void ScriptMainWindow(const TrackingSnapshot& snapshot) {
    Reply("tracking_command", Json(snapshot));
    Reply("ReadUiAssets", R"({"Fonts":[]})");
    Reply("read_catalogue", Tracking::SnapshotJson::RecordJson(Tracking::ReplyRecords::CatalogueReply{.Status = "Ready."}));
    Reply("ReadActivityLog", "[]");
    Reply("ReadCaptureNetwork", std::string(kCaptureNetwork));
    Reply("window_action", "null");
  }

  // Opens the main window over `snapshot` and waits until the page shows it.
  bool OpenMain(const TrackingSnapshot& snapshot) {
    ScriptMainWindow(snapshot);
    return Open() && Shown(snapshot.Revision) &&
           WaitUntil([&] { return CallCount("read_catalogue") > 0 && CallCount("ReadCaptureNetwork") > 0; });
  }

  // Sends `snapshot` as the tracker's event and waits until the page shows it.
  bool Publish(const TrackingSnapshot& snapshot) {
    return Emit("tracking-state", Json(snapshot)) && Shown(snapshot.Revision);
  }

  bool Shown(const std::string& revision) {
    return PageShows("return document.getElementById('ApplicationRoot')?.dataset.revision ?? '';", Js(revision));
  }

  // Waits until the page is no longer busy with a tracker command.
  bool Idle() { return PageShows("return document.getElementById('ApplicationRoot').dataset.busy;", "\"false\""); }

  // Holds the next tracker command, waits for it and answers it with `reply` (or refuses it).
  std::string AnswerNextRequest(const std::function<void()>& act, bool ok, const std::string& reply) {
    Hold("tracking_command");
    const size_t before = CallCount("tracking_command");
    act();
    EXPECT_TRUE(WaitUntil([&] { return Held("tracking_command") > 0; }));
    const auto requests = TrackerRequests();
    EXPECT_GT(requests.size(), before);
    Release("tracking_command", ok, reply);
    return requests.empty() ? "" : requests.back();
  }

  static constexpr std::string_view kCaptureNetwork =
      R"({"Revision":"3","Adapters":[{"Id":"eth0","Name":"Ethernet","Up":true,"Loopback":false}],)"
      R"("SelectedAdapter":"eth0","ExitLag":false,"Busy":false,"Available":true,"Detail":"Capture ready.",)"
      R"("SignatureVersion":"12","NpcapInstalled":true,"NpcapRunning":true})";
};

}  // namespace Desktop::Testing
