// The capture network owner: creation, the revision rule, the setters, the
// close and the reopening.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace Desktop::CaptureNetwork {
namespace {

using CaptureNetworkHarness::OwnerHarness;
using Logic::NewCommandError;

// The largest value of an unsigned 64-bit number, 2^64 - 1, as the decimal text in which snapshots
// carry their revision.
const std::string kMax = "18446744073709551615";

TEST(CaptureNetworkTests, FreshOwnerHasRevisionZeroPublishesNothingAndTheFirstChangePublishesOne) {
  OwnerHarness harness;
  const CaptureNetworkSnapshot fresh = ReadCaptureStatus(*harness.Owner);
  EXPECT_EQ(fresh.Revision, "0");
  EXPECT_TRUE(fresh.Available);  // Capture.exe lies beside the test program.
  EXPECT_EQ(fresh.Detail, kDetailNotChecked);
  // An optional counts as true once it holds a value, so NpcapRunning must be unset here; a stored
  // false would fail the check too.
  EXPECT_FALSE(fresh.Busy || fresh.ExitLag || fresh.SelectedAdapter || fresh.SignatureVersion ||
               fresh.NpcapInstalled || fresh.NpcapRunning);
  EXPECT_TRUE(harness.Published().empty());

  // The same snapshot must come back three ways: as the setter's return value, through the publish
  // callback and from a later read.
  const CaptureNetworkSnapshot changed = SetCaptureDetail(*harness.Owner, "Npcap: Ready.");
  EXPECT_EQ(changed.Revision, "1");
  ASSERT_EQ(harness.Published().size(), 1u);
  EXPECT_EQ(harness.Published()[0], changed);
  EXPECT_EQ(ReadCaptureStatus(*harness.Owner), changed);
  EXPECT_EQ(harness.Published().size(), 1u);  // Reading publishes nothing.
}

TEST(CaptureNetworkTests, NextRevisionReadsLenientlyAndSaturates) {
  // One leading plus and leading zeros are accepted, so "+7" and "007" both give 8. Text that is
  // empty, signed minus, mixed with other characters or too large for 64 bits counts as 0 and
  // gives 1. The largest value stays as it is instead of wrapping to 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "1"},       {"41", "42"},   {"+7", "8"},     {"007", "8"}, {"", "1"},         {"+", "1"},
      {"-1", "1"},      {"1a", "1"},    {" 1", "1"},     {"++1", "1"}, {kMax, kMax},    {"18446744073709551614", kMax},
      {"18446744073709551616", "1"}};
  for (const auto& [before, after] : cases) EXPECT_EQ(NextRevision(before), after) << '"' << before << '"';
}

TEST(CaptureNetworkTests, EveryChangeRaisesTheRevisionOnceAndPublishesWhatItReturns) {
  OwnerHarness harness;
  CaptureNetworkOwner& owner = *harness.Owner;
  // A braced list is evaluated from left to right, so the setters run in the order written and the
  // revisions come out as 1 to 10. Entries further down are read by index, so a new setter belongs
  // at the end.
  std::vector<CaptureNetworkSnapshot> returned = {
      SetCaptureSignatureVersion(owner, 4294967295u),
      ClearCaptureSignatureVersion(owner),
      SetCaptureDetail(owner, "A sentence."),
      ShowCaptureSessionEnd(owner, NewCommandError("CaptureExited", "Capture worker exited.")),
      StoreCaptureExitLag(owner, true),
      StoreSelectedCaptureAdapter(owner, "eth0"),
      BeginCaptureOperation(owner, Scan::Probe),
      EndCaptureOperation(owner, "Done."),
      StoreNpcapState(owner, true, std::nullopt),
      StoreCaptureAdapters(owner, {{{"eth1", "Ethernet", true, false}}, "eth1", "Npcap: Ready."}),
  };
  // Whole snapshots are compared, which also proves that no setter publishes twice or out of
  // order.
  EXPECT_EQ(harness.Published(), returned);
  for (size_t i = 0; i < returned.size(); ++i) EXPECT_EQ(returned[i].Revision, std::to_string(i + 1));
  // The largest 32-bit version must reach the text form without turning negative.
  EXPECT_EQ(returned[0].SignatureVersion, "4294967295");
  EXPECT_FALSE(returned[1].SignatureVersion);
  EXPECT_EQ(returned[3].Detail, "Capture worker exited.");
  EXPECT_TRUE(returned[4].ExitLag);
  EXPECT_EQ(returned[5].SelectedAdapter, "eth0");
  EXPECT_TRUE(returned[6].Busy);
  EXPECT_EQ(returned[6].Detail, kDetailProbing);
  EXPECT_FALSE(returned[7].Busy);
  EXPECT_EQ(returned[8].NpcapInstalled, true);
  // The nullopt passed for this field stays unset, which is not the same as a known false.
  EXPECT_FALSE(returned[8].NpcapRunning);
  EXPECT_EQ(returned[9].Adapters.size(), 1u);
  // The adapter that comes with the list replaces the "eth0" stored four changes earlier.
  EXPECT_EQ(returned[9].SelectedAdapter, "eth1");
  EXPECT_EQ(BeginCaptureOperation(owner, Scan::List).Detail, kDetailRefreshing);
}

TEST(CaptureNetworkTests, ARevisionAtTheLargestValueStaysThere) {
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  int calls = 0;
  CaptureNetworkSnapshot initial;
  initial.Revision = kMax;
  // Built directly instead of through the harness, because only the constructor lets a test choose
  // the starting revision.
  CaptureNetworkOwner owner(runtime, std::make_shared<FakeCaptureTracker::FakeCaptureTracker>(),
                            [&](const CaptureNetworkSnapshot&) { ++calls; }, initial);
  EXPECT_EQ(SetCaptureDetail(owner, "x").Revision, kMax);
  EXPECT_EQ(StoreCaptureExitLag(owner, true).Revision, kMax);
  // Both changes are still published although the revision no longer moves, so at this limit an
  // equal revision does not mean an equal snapshot.
  EXPECT_EQ(calls, 2);
}

TEST(CaptureNetworkTests, StoredAdaptersMakeTheWorkerAvailableAndASessionEndClearsBusy) {
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  CaptureNetworkSnapshot initial;
  initial.Detail = std::string(kDetailWorkerMissing);
  // With a null publish callback the setters must still update the snapshot and return it.
  CaptureNetworkOwner owner(runtime, std::make_shared<FakeCaptureTracker::FakeCaptureTracker>(), nullptr, initial);
  BeginCaptureOperation(owner, Scan::List);
  // No EndCaptureOperation follows the begin: the session's end alone has to clear Busy.
  EXPECT_FALSE(ShowCaptureSessionEnd(owner, NewCommandError("CaptureTimeout", "Timed out.")).Busy);
  // Even an empty adapter list shows that a worker answered.
  EXPECT_TRUE(StoreCaptureAdapters(owner, {}).Available);
}

TEST(CaptureNetworkTests, OnlyARegularFileCountsAsTheWorker) {
  Platform::TestFolder::TestFolder folder;
  Platform::TestFolder::TestFolder::WriteFile(folder / "Capture.exe", "#!/bin/sh\n");
  // The link points at a file that passes by itself, so its refusal shows that links are not
  // followed.
  std::filesystem::create_symlink(folder / "Capture.exe", folder / "Linked.exe");
  std::filesystem::create_directory(folder / "Folder.exe");
  EXPECT_TRUE(IsWorkerFile(folder / "Capture.exe"));
  EXPECT_FALSE(IsWorkerFile(folder / "Linked.exe"));
  EXPECT_FALSE(IsWorkerFile(folder / "Folder.exe"));
  EXPECT_FALSE(IsWorkerFile(folder / "Missing.exe"));
}

TEST(CaptureNetworkTests, CloseStopsTheWorkerInvalidatesStartupAndRefusesNewWorkers) {
  OwnerHarness harness;
  // The operation leaves its worker running in the slot, which gives the close a live client to
  // stop.
  ASSERT_TRUE(harness.Run(CaptureAdapters::RunCaptureAdapterOperation(harness.Owner, Scan::List)));
  auto client = harness.SlotClient();
  ASSERT_TRUE(client && !client->IsStopped());

  harness.Run(CloseCaptureNetwork(harness.Owner));
  EXPECT_TRUE(harness.Owner->IsClosing());
  EXPECT_TRUE(client->IsStopped());
  EXPECT_FALSE(harness.SlotClient());
  EXPECT_EQ(harness.Tracker->Copy().Invalidations, 1u);
  // The close takes the permit to wait for running work and must give it back, or no operation
  // could run after the reopening.
  EXPECT_EQ(harness.Owner->OperationPermit().Available(), 1u);
  auto refused = harness.Run(EnsureCaptureWorkerClient(harness.Owner));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NewCommandError("CaptureStopped", "Application is closing."));
  auto busy = harness.Run(CaptureAdapters::RunCaptureAdapterOperation(harness.Owner, Scan::List));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), NewCommandError("CaptureStopped", "Application is closing."));

  // Earlier steps have published too, so only the growth from here on belongs to the reopening.
  const size_t before = harness.Published().size();
  ReopenCaptureOwner(*harness.Owner);
  EXPECT_FALSE(harness.Owner->IsClosing());
  ASSERT_EQ(harness.Published().size(), before + 1);
  EXPECT_EQ(harness.Published().back().Detail, kDetailReopened);
  EXPECT_FALSE(harness.Published().back().Busy);
  EXPECT_TRUE(harness.Run(CaptureAdapters::RunCaptureAdapterOperation(harness.Owner, Scan::List)));
}

TEST(CaptureNetworkTests, CloseWaitsForARunningOperationToGiveThePermitBack) {
  OwnerHarness harness;
  // Holding the permit stands for an adapter operation still in progress.
  auto held = harness.Owner->OperationPermit().TryAcquire();
  ASSERT_TRUE(held);
  // Spawned rather than run here: this thread holds the permit the close waits for, so blocking on
  // it would never end.
  auto closing = harness.Runtime.Spawn(CloseCaptureNetwork(harness.Owner));
  EXPECT_TRUE(CaptureNetworkHarness::WaitUntil([&] { return harness.Owner->IsClosing(); }));
  // Closing is already set while the close still waits, so new work is refused before the old work
  // has finished.
  EXPECT_FALSE(closing.IsFinished());
  held.reset();
  closing.BlockingJoin();
  EXPECT_TRUE(closing.IsFinished());
}

}  // namespace
}  // namespace Desktop::CaptureNetwork
