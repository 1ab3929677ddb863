// A missing "Capture.exe": this test program is linked (or copied) into an
// empty folder and run again there with one inner test, which then finds no
// worker beside itself.

#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Source/Capture/CaptureRuns.hpp"
#include "Desktop/Tests/Capture/CaptureNetworkHarness.hpp"
#include "Platform/Source/ExecutablePath.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace Desktop::CaptureNetwork {
namespace {

// Set for the child process alone. In an ordinary run it is unset and Inner skips itself.
constexpr const char* kInnerVariable = "DRAVEL_MISSING_WORKER_INNER";

TEST(MissingWorkerTests, AMissingWorkerIsReportedAndNothingStartsIt) {
  Platform::TestFolder::TestFolder folder;
  const auto self = Platform::ExecutablePath::ExecutableFile();
  ASSERT_TRUE(self);
  const auto alone = folder / "DravelDesktopTests";
  std::error_code error;
  std::filesystem::create_hard_link(*self, alone, error);
  // A hard link cannot cross file systems, so a copy is the fallback. copy_file overwrites the
  // error of the failed link, and the assertion below judges whichever attempt came last.
  if (error) std::filesystem::copy_file(*self, alone, error);
  ASSERT_FALSE(error) << error.message();
  // The redirection of stderr follows that of stdout, so both streams end up in inner.log and can
  // be shown when an expectation fails.
  const std::string command = std::string(kInnerVariable) + "=1 '" + alone.string() +
                              "' --gtest_filter=MissingWorkerTests.Inner > '" + (folder / "inner.log").string() +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string log = Platform::TestFolder::TestFolder::ReadFile(folder / "inner.log");
  EXPECT_EQ(status, 0) << log;
  // An exit status of 0 is not enough: a filter that matches no test, or a test that skips itself,
  // gives 0 as well. The log has to show one passed test and no skip.
  EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
}

TEST(MissingWorkerTests, Inner) {
  if (!std::getenv(kInnerVariable)) GTEST_SKIP() << "run by AMissingWorkerIsReportedAndNothingStartsIt";
  CaptureNetworkHarness::OwnerHarness harness;
  const auto fresh = ReadCaptureStatus(*harness.Owner);
  EXPECT_FALSE(fresh.Available);
  EXPECT_EQ(fresh.Detail, kDetailWorkerMissing);

  auto listed = harness.Run(CaptureAdapters::RunCaptureAdapterOperation(harness.Owner, Scan::List));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().Code, "CaptureUnavailable");
  EXPECT_EQ(listed.error().Message.rfind("Couldn't start Capture.exe. ", 0), 0u) << listed.error().Message;
  // The failed start has to leave its own message as the status detail, where the fresh status had
  // the fixed one.
  EXPECT_EQ(ReadCaptureStatus(*harness.Owner).Detail, listed.error().Message);
  EXPECT_FALSE(ReadCaptureStatus(*harness.Owner).Available);

  // The fake tracker issues a run in the Running phase only. With phase and adapter in place, the
  // start gets as far as launching the worker, and its error equals that of the listing.
  harness.SetPhase(Tracking::SnapshotRecords::TrackingPhase::Running);
  harness.SetAdapter(CaptureNetworkHarness::kEthernet);
  auto started = harness.Run(CaptureRuns::StartCaptureRun(harness.Owner));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), listed.error());
  const auto state = harness.Tracker->Copy();
  // One revocation shows that a run was admitted first and given back after the failed launch.
  ASSERT_EQ(state.Revocations.size(), 1u);
  EXPECT_FALSE(state.Revocations[0].Permanent);
  EXPECT_FALSE(harness.SlotClient());
}

}  // namespace
}  // namespace Desktop::CaptureNetwork
