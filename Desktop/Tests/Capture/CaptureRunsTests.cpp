// Capture runs against the stand-in worker (a real child process per run)
// with a fake tracker: user starts, recovery restarts and the watcher.

#include "Desktop/Source/Capture/CaptureRuns.hpp"
#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::CaptureRuns {
namespace {

using namespace std::chrono_literals;
using CaptureNetworkHarness::kEthernet;
using CaptureNetworkHarness::OwnerHarness;
using CaptureNetworkHarness::WaitUntil;
using FakeCaptureTracker::Revocation;
using Logic::NewCommandError;
using Tracking::SnapshotRecords::TrackingPhase;

using CaptureNetworkHarness::Answer;
// Takes the code, the detail and the permanent flag, in that order.
constexpr auto Failure = CaptureNetworkHarness::FailureResult;

// A harness whose tracker runs on the Ethernet adapter.
struct RunningHarness : OwnerHarness {
  // The base class creates Tracker first, so both setters have a tracker to write to. Without the
  // Running phase no run is issued, and without an adapter the issued run is revoked; tests
  // override one of the two to reach those paths.
  explicit RunningHarness(CaptureNetworkHarness::HarnessOptions options = {}) : OwnerHarness(std::move(options)) {
    SetPhase(TrackingPhase::Running);
    SetAdapter(kEthernet);
  }
  // Polls copies of the tracker's events until a Ready event with this run's id turns up, and
  // gives false after WaitUntil's ten seconds. A Ready of another run does not count.
  bool ReadyArrived(const std::string& run) {
    return WaitUntil([&] {
      for (const auto& event : Tracker->Copy().Events)
        if (event.RunId == run && std::holds_alternative<Tracking::CaptureProtocol::ReadyEvent>(event.Event))
          return true;
      return false;
    });
  }
};

TEST(CaptureRunsTests, EveryRunStartsANewWorkerWithTheSignatureCheckAndIsWatched) {
  RunningHarness harness({.Scenario = {R"({"Action":"Pickup","Entries":[{"ItemId":101,"Quantity":"2"}]})"}});
  ASSERT_TRUE(harness.Run(StartCaptureRun(harness.Owner)));
  const auto first_run = harness.Tracker->Copy().IssuedRuns.at(0);
  // Holding the old client keeps its address in use, so the pointer comparison below cannot be
  // fooled by a new client placed at the same address.
  auto first = harness.SlotClient();
  ASSERT_TRUE(first);
  EXPECT_TRUE(harness.ReadyArrived(first_run));
  // Two events are expected from the first run: its Ready and the scenario's one pickup.
  EXPECT_TRUE(WaitUntil([&] { return harness.Tracker->Copy().Events.size() >= 2; }));
  EXPECT_TRUE(ReadCaptureStatus(*harness.Owner).SignatureVersion.has_value());

  ASSERT_TRUE(harness.Run(StartCaptureRun(harness.Owner)));
  auto second = harness.SlotClient();
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->IsStopped());
  EXPECT_FALSE(second->IsStopped());
  EXPECT_TRUE(harness.ReadyArrived(harness.Tracker->Copy().IssuedRuns.at(1)));
  // Replacing the worker of a live run is no failure, so the first run is not revoked by it.
  EXPECT_TRUE(harness.Tracker->Copy().Revocations.empty());
}

TEST(CaptureRunsTests, TheWatcherStopsTheWorkerOnceTheRunIsRevoked) {
  RunningHarness harness;
  ASSERT_TRUE(harness.Run(StartCaptureRun(harness.Owner)));
  auto client = harness.SlotClient();
  const auto run = harness.Tracker->Copy().IssuedRuns.at(0);
  EXPECT_FALSE(client->IsStopped());
  // The run is revoked in the tracker alone and the owner is not told, so only the watcher can
  // notice it and stop the worker.
  harness.Tracker->RevokeCaptureRun(run, NewCommandError("CaptureQueueFull", "Full."), false);
  EXPECT_TRUE(WaitUntil([&] { return client->IsStopped(); }));
}

TEST(CaptureRunsTests, NoChosenAdapterRevokesTheRunAsPermanent) {
  RunningHarness harness;
  harness.SetAdapter(std::nullopt);
  auto failed = harness.Run(StartCaptureRun(harness.Owner));
  const auto adapter = NewCommandError("CaptureAdapter", "Select a network adapter in Settings.");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), adapter);
  const auto state = harness.Tracker->Copy();
  // The run is issued before the adapter is looked up, so there is already a run to revoke when
  // the lookup finds none.
  EXPECT_EQ(state.Revocations, (std::vector<Revocation>{{state.IssuedRuns.at(0), adapter, true}}));
}

TEST(CaptureRunsTests, ARunTheTrackerWillNotIssueFailsWithItsRefusal) {
  RunningHarness harness;
  harness.SetPhase(TrackingPhase::Paused);
  auto failed = harness.Run(StartCaptureRun(harness.Owner));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Code, "CaptureUnavailable");
  // No run was issued, so there is nothing to revoke; the tracker's refusal goes straight back to
  // the caller.
  EXPECT_TRUE(harness.Tracker->Copy().Revocations.empty());
}

TEST(CaptureRunsTests, ARefusedSignatureIsPermanentOnlyForSignatureInvalid) {
  for (const auto& [code, permanent] : std::vector<std::pair<std::string, bool>>{{"SignatureInvalid", true},
                                                                                 {"SignatureStale", false}}) {
    // The worker's own flag is false in both rows, so the permanence must come from the code:
    // SignatureInvalid turns false into true, SignatureStale leaves it false.
    RunningHarness harness({.Scenario = {Answer("ReadSignature", Failure(code, "The signature is old.", false))}});
    auto failed = harness.Run(StartCaptureRun(harness.Owner));
    const auto error = NewCommandError(code, "The signature is old.");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), error);
    const auto state = harness.Tracker->Copy();
    EXPECT_EQ(state.Revocations, (std::vector<Revocation>{{state.IssuedRuns.at(0), error, permanent}})) << code;
    EXPECT_FALSE(ReadCaptureStatus(*harness.Owner).SignatureVersion);
  }
}

TEST(CaptureRunsTests, AStartRefusedByTheWorkerIsRevokedOnceWithTheWorkersFlag) {
  // Unlike a refused signature, a refused Start passes the worker's flag on unchanged. The
  // one-element list below also shows that the failure is not revoked a second time on its way
  // out.
  for (bool permanent : {true, false}) {
    RunningHarness harness({.Scenario = {Answer("Start", Failure("AdapterGone", "The adapter went away.", permanent))}});
    auto failed = harness.Run(StartCaptureRun(harness.Owner));
    const auto error = NewCommandError("AdapterGone", "The adapter went away.");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), error);
    const auto state = harness.Tracker->Copy();
    EXPECT_EQ(state.Revocations, (std::vector<Revocation>{{state.IssuedRuns.at(0), error, permanent}}));
  }
}

TEST(CaptureRunsTests, AMismatchedStartReplyIsAPermanentProtocolFault) {
  // The reply is well formed but carries the outcome of a signature request, so it fails only when
  // matched against the Start.
  RunningHarness harness({.Scenario = {Answer("Start", R"({"Outcome":"Signature","Version":3})")}});
  auto failed = harness.Run(StartCaptureRun(harness.Owner));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), NewCommandError("CaptureReply", "Capture reply does not match its request."));
  const auto state = harness.Tracker->Copy();
  ASSERT_EQ(state.Revocations.size(), 1u);
  EXPECT_TRUE(state.Revocations[0].Permanent);
}

TEST(CaptureRunsTests, ABlockedWorkerTimesOutAndIsNotRestarted) {
  CaptureNetworkHarness::HarnessOptions options{.Scenario = {R"({"Action":"Replies","Mode":"Ignore"})"}};
  // The limit runs on real time here, so it is shortened to keep the test quick.
  options.Owner.Launch.Timings.RequestLimit = 300ms;
  RunningHarness harness(std::move(options));
  auto failed = harness.Run(StartCaptureRun(harness.Owner));
  const auto timeout = NewCommandError("CaptureTimeout", "Capture command timed out. Restart capture.");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), timeout);
  auto client = harness.SlotClient();
  EXPECT_TRUE(client->IsStopped());
  // The session's end may be shown a little after the failed start has returned, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return ReadCaptureStatus(*harness.Owner).Detail == timeout.Message; }));
  // The slot still holds the same stopped client; a restart would have put another one in its
  // place.
  EXPECT_EQ(harness.SlotClient(), client);  // nothing started a new worker
  EXPECT_EQ(harness.Tracker->Copy().Revocations.size(), 1u);
}

TEST(CaptureRunsTests, AWorkerThatExitsIsReportedAndNotRestarted) {
  // Exit code 0 is still a failure: a worker that leaves during a run ends the session whatever
  // its code.
  RunningHarness harness({.Scenario = {R"({"Action":"Status","Packets":"1"})", R"({"Action":"Exit","Code":0})"}});
  ASSERT_TRUE(harness.Run(StartCaptureRun(harness.Owner)));
  auto client = harness.SlotClient();
  // The checks below do not wait, so they rely on the client being stopped and the run revoked by
  // the time this sentence shows in the status.
  EXPECT_TRUE(WaitUntil([&] {
    return ReadCaptureStatus(*harness.Owner).Detail ==
           "Capture worker exited. Check the Npcap runtime and worker installation.";
  }));
  EXPECT_TRUE(client->IsStopped());
  const auto state = harness.Tracker->Copy();
  ASSERT_EQ(state.Revocations.size(), 1u);
  EXPECT_EQ(state.Revocations[0].Reason.Code, "CaptureExited");
  EXPECT_FALSE(state.Revocations[0].Permanent);
  EXPECT_EQ(harness.SlotClient(), client);
}

// A run the tracker issued during a recovery, admitted in the fake's gate.
std::string AdmitRestartRun(OwnerHarness& harness) {
  const std::string run = "0f4c2b6e-9a1d-4e7b-8c3f-5d2a7e9b1c40";
  // Only the admitted id is set and IssuedRuns gets no entry, so tests use the returned id to find
  // the run's events and revocations.
  harness.Tracker->With([&](FakeCaptureTracker::TrackerState& s) { s.Admitted = run; });
  return run;
}

TEST(CaptureRunsTests, ARestartStartsTheRunWithoutASignatureCheck) {
  // A trap: if the restart asked for the signature, this answer would fail it and revoke the run.
  RunningHarness harness({.Scenario = {Answer("ReadSignature", Failure("SignatureInvalid", "Unused.", true))}});
  const auto run = AdmitRestartRun(harness);
  harness.Run(StartCaptureForRun(harness.Owner, run, kEthernet));
  EXPECT_TRUE(harness.ReadyArrived(run));
  EXPECT_TRUE(harness.Tracker->Copy().Revocations.empty());
  // A restart that succeeds changes no status, so nothing is published.
  EXPECT_TRUE(harness.Published().empty());
}

TEST(CaptureRunsTests, TheHooksRestartRunsOnTheOwnersRunTime) {
  RunningHarness harness;
  const auto run = AdmitRestartRun(harness);
  // Returns no result to wait for; the Ready event is the only sign that the restart ran.
  SpawnCaptureRestart(harness.Owner, {run, "session", kEthernet, 3});
  EXPECT_TRUE(harness.ReadyArrived(run));
}

TEST(CaptureRunsTests, ARestartFindingThePermitTakenRevokesItsRunAndShowsWhy) {
  RunningHarness harness;
  const auto run = AdmitRestartRun(harness);
  // Held until the end of the test. It is declared after the harness and so released before it,
  // which matters because the harness closes the owner on destruction and that close waits for the
  // permit.
  auto refresh = harness.Owner->OperationPermit().TryAcquire();
  harness.Run(StartCaptureForRun(harness.Owner, run, kEthernet));
  const auto busy = NewCommandError("CaptureBusy", "An adapter operation is already running.");
  // A busy permit is a passing condition, so the run is revoked as not permanent.
  EXPECT_EQ(harness.Tracker->Copy().Revocations, (std::vector<Revocation>{{run, busy, false}}));
  EXPECT_EQ(ReadCaptureStatus(*harness.Owner).Detail, busy.Message);
  EXPECT_FALSE(harness.SlotClient());
}

TEST(CaptureRunsTests, ARestartOfARunNoLongerAdmittedDoesNothing) {
  RunningHarness harness;
  // The id was never admitted, so the restart must leave before it starts a worker, revokes a run
  // or touches the status.
  harness.Run(StartCaptureForRun(harness.Owner, "0f4c2b6e-9a1d-4e7b-8c3f-5d2a7e9b1c40", kEthernet));
  EXPECT_FALSE(harness.SlotClient());
  EXPECT_TRUE(harness.Published().empty());
  EXPECT_TRUE(harness.Tracker->Copy().Revocations.empty());
}

TEST(CaptureRunsTests, ARestartRefusedByTheWorkerIsHandledWithItsDetail) {
  RunningHarness harness({.Scenario = {Answer("Start", Failure("AdapterGone", "The adapter went away.", true))}});
  const auto run = AdmitRestartRun(harness);
  // The restart returns no error to its caller; a refusal can be seen only in the tracker's
  // revocation and the status detail.
  harness.Run(StartCaptureForRun(harness.Owner, run, "old-adapter"));
  EXPECT_EQ(harness.Tracker->Copy().Revocations,
            (std::vector<Revocation>{{run, NewCommandError("AdapterGone", "The adapter went away."), true}}));
  EXPECT_EQ(ReadCaptureStatus(*harness.Owner).Detail, "The adapter went away.");
}

}  // namespace
}  // namespace Desktop::CaptureRuns
