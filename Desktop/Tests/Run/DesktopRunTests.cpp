// DesktopRun: the real program started on the test Xvfb without any data
// folder: it ends with 101 and the setup failure on standard error; with
// only the cache folder given, the price caches are seeded before that. The
// close signals' handler over the set-up services and the fake shell.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/TestDisplay.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace Desktop::DesktopRun {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDataFolder =
    "Failed to setup app: error encountered during setup hook: "
    "Validation(\"APPDATA unavailable; provide an explicit directory\")\n";

// Runs build/bin/Dravel with none of the folder variables (but `extra`) and
// returns its exit code; its standard error goes to `error_file`.
int RunProgramWithoutFolders(const std::string& extra, const fs::path& error_file) {
  const std::string command =
      "env -u HOME -u XDG_DATA_HOME -u APPDATA -u VENKTRACKER_DATA_DIRECTORY -u VENKTRACKER_ASSET_DIRECTORY " + extra +
      " ./Dravel > /dev/null 2> '" + error_file.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DesktopRunTests, WithoutADataFolderTheProgramEndsWith101) {
  const auto screen = Platform::Testing::UseTestScreen("1280x800x24");
  ASSERT_FALSE(screen) << *screen;
  Platform::TestFolder::TestFolder folder;
  EXPECT_EQ(RunProgramWithoutFolders("", folder / "stderr"), 101);
  const std::string error = Platform::TestFolder::TestFolder::ReadFile(folder / "stderr");
  EXPECT_TRUE(EndsWith(error, kNoDataFolder)) << error;
}

TEST(DesktopRunTests, AGivenCacheFolderIsSeededBeforeTheSetupFails) {
  const auto screen = Platform::Testing::UseTestScreen("1280x800x24");
  ASSERT_FALSE(screen) << *screen;
  Platform::TestFolder::TestFolder folder;
  const fs::path cache = folder / "cache";
  EXPECT_EQ(RunProgramWithoutFolders("VENKTRACKER_ASSET_DIRECTORY='" + cache.string() + "'", folder / "stderr"), 101);
  const std::string error = Platform::TestFolder::TestFolder::ReadFile(folder / "stderr");
  EXPECT_TRUE(EndsWith(error, kNoDataFolder)) << error;
  std::error_code ignored;
  EXPECT_FALSE(fs::is_empty(cache, ignored));
  EXPECT_FALSE(ignored) << ignored.message();
}

TEST(DesktopRunTests, WithoutACacheFolderNothingIsPrepared) {
  EXPECT_FALSE(PrepareCacheFolder(std::nullopt));
}

// The set-up services over the fake shell, whose main thread is the test's,
// with one monitor for the windows.
class CloseSignalTest : public ::testing::Test {
 protected:
  CloseSignalTest() {
    harness_.Fake.Monitors = {Platform::Shell::Monitor{
        .Name = "DP-1", .FullSize = {1920, 1080}, .WorkSize = {1920, 1040}, .ScaleFactor = 1.0}};
  }

  // Serves the fake main thread until the close task has ended (its steps run
  // on the run time meanwhile); what it recorded may be read afterwards.
  void ServeUntilEnded(const Platform::Runtime::TaskHandle& close) {
    while (!close.IsFinished()) {
      harness_.Fake.RunPosted();
      std::this_thread::yield();
    }
    harness_.Fake.RunPosted();
  }
  size_t TrackingErrors() const {
    size_t count = 0;
    for (const auto& event : harness_.Fake.Events) count += event.Event == "tracking-error";
    return count;
  }

  SetupHarness::SetupHarness harness_;
};

TEST_F(CloseSignalTest, ASignalClosesAsTheMainWindowsCloseAndASecondChangesNothing) {
  ASSERT_TRUE(harness_.Run());
  const auto close = HandleCloseSignal(*harness_.Services, *harness_.Inputs.Latch);
  ASSERT_TRUE(close);
  EXPECT_TRUE(harness_.Inputs.Latch->IsSet());
  EXPECT_TRUE(harness_.Fake.HasWindow("main"));  // Refused: the close decides.
  // While the close runs, a signal starts nothing, through the installed handler too.
  EXPECT_FALSE(HandleCloseSignal(*harness_.Services, *harness_.Inputs.Latch));
  MakeCloseSignalHandler(harness_.Services, harness_.Inputs.Latch)(SIGTERM);
  ServeUntilEnded(*close);
  EXPECT_EQ(harness_.Fake.ExitCode, 0);
  harness_.Stop();
  // A second close task would have found the worker ended and reported it.
  EXPECT_EQ(TrackingErrors(), 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(harness_.Folder / "data" / "sessions.qxdata"));
}

TEST_F(CloseSignalTest, AFailedFinalSaveAbandonsTheCloseAsTheWindowsDoes) {
  // A session archive that cannot be read blocks every checkpoint.
  std::filesystem::create_directories(harness_.Folder / "data" / "sessions.qxdata");
  ASSERT_TRUE(harness_.Run());
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    // The user (or the system) may try again: the close runs and fails again.
    const auto close = HandleCloseSignal(*harness_.Services, *harness_.Inputs.Latch);
    ASSERT_TRUE(close) << attempt;
    ServeUntilEnded(*close);
    EXPECT_EQ(TrackingErrors(), attempt);
    EXPECT_FALSE(harness_.Inputs.Latch->IsSet());
    EXPECT_EQ(harness_.Fake.ExitCode, std::nullopt);
    EXPECT_TRUE(harness_.Fake.HasWindow("main"));
  }
}

}  // namespace
}  // namespace Desktop::DesktopRun
