// ProgramCloseTests: the real program on the test Xvfb, closed the way a
// window manager closes a window: it saves the main window's position and
// the session, and the process ends with exit code 0. Kept apart from the
// other tests: the X11 headers' macros clash with names of the program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Platform/Tests/TestDisplay.hpp"
#include "Platform/Tests/TestFolder.hpp"
// Last: its macros must not reach the headers above.
#include "Platform/Tests/X11Windows.hpp"

namespace {

namespace fs = std::filesystem;
using Platform::TestFolder::TestFolder;

constexpr std::string_view kMainTitle = "Venk's Sarnwell Tracker";

// Polls `condition` every 50 ms until it holds or 60 s pass.
bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(ProgramClose, AClosedMainWindowEndsTheProgramWithZeroAfterSaving) {
  const auto screen = Platform::Testing::UseTestScreen("1920x1080x24");
  ASSERT_FALSE(screen) << *screen;
  TestFolder folder;
  const fs::path data = folder / "data";
  const fs::path code = folder / "code";
  const fs::path pid = folder / "pid";
  // The program in the background; its exit code lands in a file.
  const std::string command = "(VENKTRACKER_DATA_DIRECTORY='" + data.string() + "' ./Dravel >'" +
                              (folder / "out").string() + "' 2>'" + (folder / "err").string() + "' & echo $! >'" +
                              pid.string() + "'; wait $!; echo $? >'" + code.string() + "') &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Platform::Testing::X11Connection x11;
  const bool shown = WaitFor([&] { return x11.IsShown(kMainTitle); });
  EXPECT_TRUE(shown) << TestFolder::ReadFile(folder / "err");
  if (shown) {
    EXPECT_TRUE(x11.SendCloseRequest(kMainTitle));
  }
  const bool ended = WaitFor([&] { return !TestFolder::ReadFile(code).empty(); });
  if (!ended) {
    const std::string kill = "kill -9 " + TestFolder::ReadFile(pid);
    (void)std::system(kill.c_str());
    ADD_FAILURE() << "the program did not end after the close request";
    WaitFor([&] { return !TestFolder::ReadFile(code).empty(); });
    return;
  }
  EXPECT_EQ(std::stoi(TestFolder::ReadFile(code)), 0) << TestFolder::ReadFile(folder / "err");
  EXPECT_TRUE(fs::is_regular_file(data / "WindowPosition.json.gz"));
  EXPECT_TRUE(fs::is_regular_file(data / "sessions.qxdata"));
}

}  // namespace
