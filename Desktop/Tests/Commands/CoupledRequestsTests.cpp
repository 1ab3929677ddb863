// Capture-coupled tracker requests against the stand-in worker with a fake
// tracker: Start with its adapter check or probe, the capture-stopping
// requests, plain requests, the close and the shortcut's toggle.

#include "Desktop/Source/Commands/CoupledRequests.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::CoupledRequests {
namespace {

using CaptureNetworkHarness::kEthernet;
using CaptureNetworkHarness::OwnerHarness;
using Logic::NewCommandError;
using Tracking::Requests::CommandRequest;
using Tracking::Requests::RequestKind;
using Tracking::SnapshotRecords::TrackingPhase;
using Names = std::vector<std::string>;
namespace R = Tracking::Requests;

// A scripted worker answer that makes the signature read fail, for the test in which capture
// cannot start.
const std::string kBadSignature = CaptureNetworkHarness::Answer(
    "ReadSignature", CaptureNetworkHarness::FailureResult("SignatureInvalid", "The loot signature cannot be used.", true));

// Runs one coupled request through the harness and returns its result, so a test can look at the
// tracker's record straight afterwards.
Logic::Expected<TrackingSnapshot> Coupled(OwnerHarness& harness, CommandRequest request) {
  return harness.Run(RunCoupledTrackingCommand(harness.Owner, std::move(request)));
}

TEST(CoupledRequestsTests, RequestsAreClassedByHowTheyMoveCapture) {
  for (size_t index = 0; index < R::kRequestKinds; ++index) {
    const auto kind = static_cast<RequestKind>(index);
    // Start is decided first. For the other kinds, the mask 0x30D has bits 0, 2, 3, 8 and 9 set,
    // and a kind whose KindBit falls on one of them must stop capture. A kind added later is
    // expected to be plain until its bit is added here.
    const Coupling expected = kind == RequestKind::Start ? Coupling::StartsCapture
                              : (R::KindBit(kind) & 0x30D) ? Coupling::StopsCapture
                                                           : Coupling::Plain;
    CommandRequest request;
    // Choosing a variant alternative needs an index known at compile time, so this expands to one
    // comparison for each alternative and only the matching one is built. With index 2, only
    // emplace<2> runs. It relies on the alternatives standing in the same order as RequestKind.
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((I == index ? (void)request.emplace<I>() : void()), ...);
    }(std::make_index_sequence<R::kRequestKinds>{});
    EXPECT_EQ(CouplingOf(request), expected) << R::kActionNames[index];
  }
}

TEST(CoupledRequestsTests, StartWhileRunningRepliesWithTheCurrentState) {
  OwnerHarness harness;
  harness.SetPhase(TrackingPhase::Running);
  auto reply = Coupled(harness, R::Start{});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Phase, TrackingPhase::Running);
  // The phase is read first, and on a running tracker the request ends there: no Start is sent and
  // no capture client is put in the slot.
  EXPECT_EQ(harness.Tracker->Copy().Sent, Names{"Read"});
  EXPECT_FALSE(harness.SlotClient());
}

TEST(CoupledRequestsTests, StartWithAChosenAdapterStartsTrackingAndCapture) {
  OwnerHarness harness;
  harness.SetAdapter(kEthernet);
  auto reply = Coupled(harness, R::Start{});
  ASSERT_TRUE(reply) << reply.error().Message;
  EXPECT_EQ(reply->Phase, TrackingPhase::Running);
  const auto state = harness.Tracker->Copy();
  // The phase is read before Start is sent, and the tracker is read once more after it. The one
  // run issued must also be the run the tracker admits, and the permit must be free again at the
  // end.
  EXPECT_EQ(state.Sent, (Names{"Read", "Start", "Read"}));
  ASSERT_EQ(state.IssuedRuns.size(), 1u);
  EXPECT_EQ(state.Admitted, state.IssuedRuns[0]);
  EXPECT_EQ(harness.Owner->OperationPermit().Available(), 1u);
}

TEST(CoupledRequestsTests, StartWithNoChosenAdapterProbesForOne) {
  OwnerHarness harness;
  auto reply = Coupled(harness, R::Start{});
  ASSERT_TRUE(reply) << reply.error().Message;
  // The adapter that the probe found is now the tracker's adapter, although this test chose none.
  EXPECT_EQ(harness.Tracker->Copy().Adapter, kEthernet);
  EXPECT_EQ(reply->Phase, TrackingPhase::Running);
  EXPECT_EQ(harness.Published().size(), 1u);  // only the signature version; the probe publishes nothing
}

TEST(CoupledRequestsTests, StartWhoseProbeFindsNoAdapterIsNotSent) {
  // Replaces the worker's probe answer with one that names no adapter. Its Detail text becomes the
  // message of the error that the caller gets.
  OwnerHarness harness({.Scenario = {CaptureNetworkHarness::Answer(
      "ProbeAdapter", R"({"Outcome":"Probe","Packets":"0","Detail":"No game traffic was seen."})")}});
  auto reply = Coupled(harness, R::Start{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NewCommandError("CaptureAdapter", "No game traffic was seen."));
  // The probe comes before Start, so a failed probe leaves nothing to undo: the tracker has only
  // been read.
  EXPECT_EQ(harness.Tracker->Copy().Sent, Names{"Read"});
}

TEST(CoupledRequestsTests, StartWhileRecoveringSkipsTheAdapterCheck) {
  OwnerHarness harness;  // no adapter chosen: the capture start fails
  harness.SetPhase(TrackingPhase::Recovering);
  auto reply = Coupled(harness, R::Start{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NewCommandError("CaptureAdapter", "Select a network adapter in Settings."));
  const auto state = harness.Tracker->Copy();
  // Start is sent even though no adapter is chosen, so the missing adapter is noticed only when
  // capture starts. By then the tracker has been started, and a Pause has to bring it back.
  EXPECT_EQ(state.Sent, (Names{"Read", "Start", "Read", "Pause"}));
  EXPECT_EQ(state.Phase, TrackingPhase::Paused);
}

TEST(CoupledRequestsTests, ACaptureThatCannotStartLeavesTheTrackerPaused) {
  OwnerHarness harness({.Scenario = {kBadSignature}});
  harness.SetAdapter(kEthernet);
  auto reply = Coupled(harness, R::Start{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NewCommandError("SignatureInvalid", "The loot signature cannot be used."));
  const auto state = harness.Tracker->Copy();
  EXPECT_EQ(state.Phase, TrackingPhase::Paused);
  // The bad signature shows up after Start was accepted. The closing Pause keeps the tracker from
  // running without a capture behind it, and the failed run is revoked once, permanently.
  EXPECT_EQ(state.Sent, (Names{"Read", "Start", "Read", "Pause"}));
  ASSERT_EQ(state.Revocations.size(), 1u);
  EXPECT_TRUE(state.Revocations[0].Permanent);
}

TEST(CoupledRequestsTests, PauseStopsTheWorker) {
  OwnerHarness harness;
  harness.SetAdapter(kEthernet);
  ASSERT_TRUE(Coupled(harness, R::Start{}));
  // Keeps hold of the client before the pause, because the slot is empty afterwards and could not
  // show that this worker was stopped.
  auto client = harness.SlotClient();
  auto reply = Coupled(harness, R::Pause{});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Phase, TrackingPhase::Paused);
  EXPECT_TRUE(client->IsStopped());
  EXPECT_FALSE(harness.SlotClient());
  const auto state = harness.Tracker->Copy();
  EXPECT_EQ(state.Invalidations, 1u);
  EXPECT_FALSE(state.Admitted);
}

TEST(CoupledRequestsTests, ARefusedPauseStillStopsTheWorkerAndCaptureComesBack) {
  OwnerHarness harness;
  harness.SetAdapter(kEthernet);
  ASSERT_TRUE(Coupled(harness, R::Start{}));
  auto first = harness.SlotClient();
  const auto refusal = NewCommandError("SessionStorage", "The session could not be saved.");
  // The refusal is set only after the first Start has succeeded, and it applies to Pause alone.
  harness.Tracker->With([&](FakeCaptureTracker::TrackerState& s) { s.Refusals[RequestKind::Pause] = refusal; });
  auto reply = Coupled(harness, R::Pause{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), refusal);
  // The worker is stopped even though the tracker refuses the pause. The tracker therefore stays
  // running without a capture, and a second client with a second run takes over. The caller still
  // gets the refusal, not a success.
  EXPECT_TRUE(first->IsStopped());
  auto second = harness.SlotClient();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->IsStopped());
  const auto state = harness.Tracker->Copy();
  EXPECT_EQ(state.IssuedRuns.size(), 2u);
  EXPECT_EQ(state.Admitted, state.IssuedRuns[1]);
}

TEST(CoupledRequestsTests, AStoppingRequestThatLeavesTheTrackerRunningRestartsCaptureOrPauses) {
  OwnerHarness harness;
  harness.SetAdapter(kEthernet);
  ASSERT_TRUE(Coupled(harness, R::Start{}));
  auto reply = Coupled(harness, R::SelectSpot{"spot"});
  ASSERT_TRUE(reply) << reply.error().Message;
  EXPECT_EQ(reply->Phase, TrackingPhase::Running);
  // The first run belongs to Start and the second to the restart after SelectSpot, which stopped
  // capture but left the tracker running.
  EXPECT_EQ(harness.Tracker->Copy().IssuedRuns.size(), 2u);

  harness.SetAdapter(std::nullopt);  // the next capture start fails
  auto failed = Coupled(harness, R::SetAutoSpotDetection{true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), NewCommandError("CaptureAdapter", "Select a network adapter in Settings."));
  const auto state = harness.Tracker->Copy();
  EXPECT_EQ(state.Phase, TrackingPhase::Paused);
  // Compares only the last three requests, since the earlier ones are already in the record. The
  // setting was accepted, the read found the tracker still running, and the failed restart led to
  // the Pause.
  EXPECT_EQ(Names(state.Sent.end() - 3, state.Sent.end()), (Names{"SetAutoSpotDetection", "Read", "Pause"}));
}

TEST(CoupledRequestsTests, ABarrierThatCannotBeQueuedEndsAStoppingRequest) {
  OwnerHarness harness;
  const auto busy = NewCommandError("CaptureBusy", "Capture owner is unavailable.");
  // The barrier comes before the request itself, so when it fails the caller gets its error and
  // the tracker receives nothing.
  harness.Tracker->With([&](FakeCaptureTracker::TrackerState& s) { s.BarrierError = busy; });
  auto reply = Coupled(harness, R::Reset{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), busy);
  EXPECT_TRUE(harness.Tracker->Copy().Sent.empty());
}

TEST(CoupledRequestsTests, PlainRequestsNeverWaitForThePermit) {
  OwnerHarness harness;
  // Holds the permit through the request and also marks the owner as closing. A plain request that
  // waited for the permit or checked for closing could not succeed here.
  auto held = harness.Owner->OperationPermit().TryAcquire();
  harness.Owner->SetClosing(true);
  auto reply = Coupled(harness, R::Save{});
  EXPECT_TRUE(reply);
  EXPECT_EQ(harness.Tracker->Copy().Sent, Names{"Save"});
  harness.Owner->SetClosing(false);
}

TEST(CoupledRequestsTests, WhileClosingStartAndPauseFailOnceTheyHaveThePermit) {
  OwnerHarness harness;
  harness.Owner->SetClosing(true);
  const auto closing = NewCommandError("CaptureStopped", "Application is closing.");
  for (CommandRequest request : {CommandRequest{R::Start{}}, CommandRequest{R::Pause{}}}) {
    auto reply = Coupled(harness, request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), closing);
  }
  EXPECT_TRUE(harness.Tracker->Copy().Sent.empty());
  // The permit must be given back on the failing path too, or the next coupled request would wait
  // for it.
  EXPECT_EQ(harness.Owner->OperationPermit().Available(), 1u);
}

TEST(CoupledRequestsTests, TheShortcutTogglesBetweenStartAndPause) {
  OwnerHarness harness;
  harness.SetAdapter(kEthernet);
  ASSERT_TRUE(harness.Run(ToggleTrackingFromShortcut(harness.Owner)));
  EXPECT_EQ(harness.Tracker->Copy().Phase, TrackingPhase::Running);
  ASSERT_TRUE(harness.Run(ToggleTrackingFromShortcut(harness.Owner)));
  EXPECT_EQ(harness.Tracker->Copy().Phase, TrackingPhase::Paused);
  // Recovering counts as active for the shortcut, so the toggle pauses it as it does a running
  // tracker.
  harness.SetPhase(TrackingPhase::Recovering);
  ASSERT_TRUE(harness.Run(ToggleTrackingFromShortcut(harness.Owner)));
  EXPECT_EQ(harness.Tracker->Copy().Phase, TrackingPhase::Paused);

  const auto stopped = NewCommandError("WorkerStopped", "The backend has stopped.");
  // The toggle must read the phase before it can choose a direction. When that read is refused,
  // its error is returned as it is.
  harness.Tracker->With([&](FakeCaptureTracker::TrackerState& s) { s.Refusals[RequestKind::Read] = stopped; });
  auto failed = harness.Run(ToggleTrackingFromShortcut(harness.Owner));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), stopped);
}

TEST(CoupledRequestsTests, TheTrackerCommandsCoordinatorRunsTheCoupledRequest) {
  OwnerHarness harness;
  CoupledTrackerCoordinator coordinator(harness.Owner);
  // Closing tells the two paths apart: Pause needs the permit and is refused, while Read is plain
  // and still succeeds.
  harness.Owner->SetClosing(true);
  auto reply = harness.Run(coordinator.CoordinateTrackerRequest(R::Pause{}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NewCommandError("CaptureStopped", "Application is closing."));
  EXPECT_TRUE(harness.Run(coordinator.CoordinateTrackerRequest(R::Read{})));
  harness.Owner->SetClosing(false);
}

}  // namespace
}  // namespace Desktop::CoupledRequests
