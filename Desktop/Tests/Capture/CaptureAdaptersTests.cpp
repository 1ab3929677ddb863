// Adapter listing and probing against the stand-in worker (a real child
// process) with a fake tracker.

#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::CaptureAdapters {
namespace {

using CaptureNetwork::kDetailProbing;
using CaptureNetwork::kDetailRefreshing;
using CaptureNetworkHarness::Answer;
using CaptureNetworkHarness::kEthernet;
using CaptureNetworkHarness::kLoopback;
using CaptureNetworkHarness::OwnerHarness;
using Logic::NewCommandError;
using Tracking::SnapshotRecords::TrackingPhase;

// The adapter is pasted in as raw JSON, so a name must bring its own quotes, while a bare null
// stands for no adapter.
std::string ProbeNaming(const std::string& adapter) {
  return Answer("ProbeAdapter",
                R"({"Outcome":"Probe","Adapter":)" + adapter + R"(,"Packets":"12","Detail":"Probe detail."})");
}

TEST(CaptureAdaptersTests, UsableMeansListedUpAndNotLoopback) {
  // The two flags are up and loopback, so only the first entry qualifies. "Up" is listed but down,
  // and "UP" is not listed at all: both would pass if ids were matched without regard to case.
  const std::vector<Tracking::CaptureProtocol::CaptureAdapter> adapters = {
      {"up", "", true, false}, {"down", "", false, false}, {"loop", "", true, true}, {"Up", "", false, false}};
  EXPECT_TRUE(FindUsableAdapter(adapters, "up"));
  for (const char* id : {"down", "loop", "Up", "UP", "missing", ""}) EXPECT_FALSE(FindUsableAdapter(adapters, id)) << id;
}

TEST(CaptureAdaptersTests, AListingPublishesBusyTheNpcapStateAndTheAdapters) {
  OwnerHarness harness;
  harness.SetPhase(TrackingPhase::Running);  // a listing works while tracking runs
  harness.SetAdapter("chosen-earlier");
  auto listed = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::List));
  ASSERT_TRUE(listed) << listed.error().Message;
  EXPECT_EQ(listed->Detail, kDetailReady);
  ASSERT_EQ(listed->Adapters.size(), 2u);
  EXPECT_EQ(listed->Adapters[0].Id, kEthernet);
  EXPECT_EQ(listed->SelectedAdapter, "chosen-earlier");
  EXPECT_FALSE(listed->Busy);
  EXPECT_TRUE(listed->Available);

  const auto published = harness.Published();
  // One operation publishes three times: busy at the start, then the Npcap state while still busy,
  // then the final status, which equals the returned one. The revision counts these publications,
  // hence "3".
  ASSERT_EQ(published.size(), 3u);
  EXPECT_TRUE(published[0].Busy);
  EXPECT_EQ(published[0].Detail, kDetailRefreshing);
  EXPECT_TRUE(published[1].Busy);  // the Npcap state, undetermined without SystemRoot
  EXPECT_FALSE(published[1].NpcapInstalled);
  EXPECT_EQ(published[2], *listed);
  EXPECT_EQ(listed->Revision, "3");
  EXPECT_TRUE(harness.Tracker->Copy().Sent.empty());  // a listing does not read the tracker
}

TEST(CaptureAdaptersTests, AnEmptyListingIsReadyWithNoAdapters) {
  OwnerHarness harness({.Scenario = {Answer("ListAdapters", R"({"Outcome":"Adapters","Adapters":[]})")}});
  auto listed = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::List));
  ASSERT_TRUE(listed) << listed.error().Message;
  // An empty list is still a success: capture stays available, and only the detail text differs
  // from a normal listing.
  EXPECT_EQ(listed->Detail, "Npcap initialized, but no adapters are available.");
  EXPECT_TRUE(listed->Adapters.empty());
  EXPECT_TRUE(listed->Available);
  EXPECT_FALSE(listed->Busy);
}

TEST(CaptureAdaptersTests, AProbePicksTheActiveAdapterAndTheTrackerStoresIt) {
  OwnerHarness harness;
  // Paused is a phase in which probing is allowed; the next test covers two that refuse it.
  harness.SetPhase(TrackingPhase::Paused);
  auto probed = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::Probe));
  ASSERT_TRUE(probed) << probed.error().Message;
  EXPECT_EQ(probed->SelectedAdapter, kEthernet);
  EXPECT_EQ(probed->Detail, "Replay worker: Dravel Replay Ethernet carries the game's traffic.");
  // The choice must reach the tracker as well as the returned status.
  EXPECT_EQ(harness.Tracker->Copy().Adapter, kEthernet);
  EXPECT_EQ(harness.Published().front().Detail, kDetailProbing);
}

TEST(CaptureAdaptersTests, AProbeWhileTrackingIsRefusedBeforeAnythingIsPublished) {
  for (TrackingPhase phase : {TrackingPhase::Running, TrackingPhase::Recovering}) {
    // A fresh harness for each phase, so that the checks for no publications and no client can't
    // be blurred by the previous round.
    OwnerHarness harness;
    harness.SetPhase(phase);
    auto refused = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::Probe));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), NewCommandError("PauseRequired", "Pause before probing adapters."));
    EXPECT_TRUE(harness.Published().empty());
    // No client in the slot shows that the refusal came before a worker was started, and the free
    // permit shows that the next operation isn't blocked.
    EXPECT_FALSE(harness.SlotClient());
    EXPECT_EQ(harness.Owner->OperationPermit().Available(), 1u);
  }
}

TEST(CaptureAdaptersTests, AProbeNamingNoAdapterKeepsTheTrackersChoice) {
  // The worker succeeds but names no adapter, so the selection must come from what was set on the
  // tracker, while the detail still comes from the probe.
  OwnerHarness harness({.Scenario = {ProbeNaming("null")}});
  harness.SetAdapter("gone-adapter");
  auto probed = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::Probe));
  ASSERT_TRUE(probed) << probed.error().Message;
  EXPECT_EQ(probed->SelectedAdapter, "gone-adapter");
  EXPECT_EQ(probed->Detail, "Probe detail.");
}

TEST(CaptureAdaptersTests, FailuresLeaveTheListAndShowTheirMessage) {
  struct Case {
    std::string Scenario;
    Logic::CommandError Error;
  };
  // Four ways to fail: an adapter that is listed but is a loopback, one that isn't listed, a
  // failure reported by the worker, whose code and message pass through unchanged, and a reply of
  // the wrong kind for a probe.
  const std::vector<Case> cases = {
      {ProbeNaming('"' + kLoopback + '"'),
       NewCommandError("CaptureProbe", "Probe selected an invalid or inactive adapter.")},
      {ProbeNaming(R"("not-listed")"), NewCommandError("CaptureProbe", "Probe selected an invalid or inactive adapter.")},
      {Answer("ProbeAdapter", CaptureNetworkHarness::FailureResult("NoTraffic", "No traffic seen.", false)),
       NewCommandError("NoTraffic", "No traffic seen.")},
      {Answer("ProbeAdapter", R"({"Outcome":"Acknowledged"})"),
       NewCommandError("CaptureReply", "Capture reply does not match its request.")},
  };
  for (const auto& c : cases) {
    OwnerHarness harness({.Scenario = {c.Scenario}});
    auto failed = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::Probe));
    ASSERT_FALSE(failed) << c.Scenario;
    EXPECT_EQ(failed.error(), c.Error);
    // The last publication must clear Busy and carry the error's message, or the page would go on
    // showing a running probe.
    const auto last = harness.Published().back();
    EXPECT_EQ(last.Detail, c.Error.Message);
    EXPECT_FALSE(last.Busy);
    EXPECT_TRUE(last.Adapters.empty());
    // A failed probe must not store a selection in the tracker.
    EXPECT_FALSE(harness.Tracker->Copy().Adapter);
    EXPECT_EQ(harness.Published()[1].Revision, "2");  // the Npcap state was published first
  }
}

TEST(CaptureAdaptersTests, ASecondOperationWhileOneRunsIsBusyAtOnce) {
  OwnerHarness harness;
  // Imitates an operation in progress: the first call publishes the busy status and the next takes
  // the single permit. The permit stays in a named variable because a temporary would give it back
  // at once.
  BeginCaptureOperation(*harness.Owner, Scan::List);
  auto held = harness.Owner->OperationPermit().TryAcquire();
  auto busy = harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::List));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), NewCommandError("CaptureBusy", "An adapter operation is already running."));
  // The one publication is the one made by BeginCaptureOperation. The refused call adds none and
  // must not clear the Busy flag that belongs to the running operation.
  EXPECT_EQ(harness.Published().size(), 1u);
  EXPECT_TRUE(ReadCaptureStatus(*harness.Owner).Busy);
}

TEST(CaptureAdaptersTests, TheWorkerKeepsRunningBetweenOperations) {
  OwnerHarness harness;
  ASSERT_TRUE(harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::List)));
  auto first = harness.SlotClient();
  ASSERT_TRUE(harness.Run(RunCaptureAdapterOperation(harness.Owner, Scan::Probe)));
  // The same client after a listing and a probe shows that the second operation reused the worker
  // process instead of starting another.
  EXPECT_EQ(harness.SlotClient(), first);
  EXPECT_FALSE(first->IsStopped());
}

}  // namespace
}  // namespace Desktop::CaptureAdapters
