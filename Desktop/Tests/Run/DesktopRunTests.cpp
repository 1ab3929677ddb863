// DesktopRun: the real program started on the test Xvfb without any data
// folder: it ends with 101 and the setup failure on standard error; with
// only the cache folder given, the price caches are seeded before that.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/TestDisplay.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace Desktop::DesktopRun
