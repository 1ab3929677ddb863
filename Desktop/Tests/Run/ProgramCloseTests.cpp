// ProgramCloseTests: the real program on the test Xvfb, closed the way a
// window manager closes a window: it saves the main window's position and
// the session, and the process ends with exit code 0; and with a FIFO as its
// session archive it still reveals its main window. Kept apart from the
// other tests: the X11 headers' macros clash with names of the program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Platform/Tests/OddEntries.hpp"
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

// The real program started in the background on the test Xvfb over `data`;
// its exit code lands in a file. Killed when the test ends while it runs.
class RunningProgram {
 public:
  RunningProgram(const TestFolder& folder, const fs::path& data)
      : folder_(folder), code_(folder / "code"), pid_(folder / "pid") {
    const std::string command = "(VENKTRACKER_DATA_DIRECTORY='" + data.string() + "' ./Dravel >'" +
                                (folder / "out").string() + "' 2>'" + (folder / "err").string() + "' & echo $! >'" +
                                pid_.string() + "'; wait $!; echo $? >'" + code_.string() + "') 2>/dev/null &";
    started_ = std::system(command.c_str()) == 0;
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (!started_ || Ended()) return;
    Kill();
  }

  bool Started() const { return started_; }
  bool Ended() const { return !TestFolder::ReadFile(code_).empty(); }
  int Code() const { return std::stoi(TestFolder::ReadFile(code_)); }
  std::string Errors() const { return TestFolder::ReadFile(folder_ / "err"); }
  // Ends the program at once and waits until its exit is recorded.
  void Kill() const {
    WaitFor([&] { return !TestFolder::ReadFile(pid_).empty(); });
    const std::string kill = "kill -9 " + TestFolder::ReadFile(pid_);
    (void)std::system(kill.c_str());
    WaitFor([&] { return Ended(); });
  }

 private:
  const TestFolder& folder_;
  fs::path code_;
  fs::path pid_;
  bool started_ = false;
};

TEST(ProgramClose, AClosedMainWindowEndsTheProgramWithZeroAfterSaving) {
  const auto screen = Platform::Testing::UseTestScreen("1920x1080x24");
  ASSERT_FALSE(screen) << *screen;
  TestFolder folder;
  const fs::path data = folder / "data";
  const RunningProgram program(folder, data);
  ASSERT_TRUE(program.Started());
  const Platform::Testing::X11Connection x11;
  const bool shown = WaitFor([&] { return x11.IsShown(kMainTitle); });
  EXPECT_TRUE(shown) << program.Errors();
  if (shown) {
    EXPECT_TRUE(x11.SendCloseRequest(kMainTitle));
  }
  if (!WaitFor([&] { return program.Ended(); })) {
    ADD_FAILURE() << "the program did not end after the close request";
    return;
  }
  EXPECT_EQ(program.Code(), 0) << program.Errors();
  EXPECT_TRUE(fs::is_regular_file(data / "WindowPosition.json.gz"));
  EXPECT_TRUE(fs::is_regular_file(data / "sessions.qxdata"));
}

// A FIFO as the session archive, with no writer: the start does not wait on
// it and the main window is revealed (its page shows the refusal; the shell
// tests read that page), and the FIFO is left as it was.
TEST(ProgramClose, AFifoAsTheSessionArchiveDoesNotHoldTheMainWindow) {
  const auto screen = Platform::Testing::UseTestScreen("1920x1080x24");
  ASSERT_FALSE(screen) << *screen;
  TestFolder folder;
  const fs::path data = folder / "data";
  fs::create_directories(data);
  const auto made = Platform::Testing::MakeOddEntry(data / "sessions.qxdata", Platform::Testing::OddKind::Fifo);
  ASSERT_FALSE(made) << *made;
  const auto before = Platform::Testing::ReadEntryState(data / "sessions.qxdata");
  const Platform::Testing::FifoRelease release({data / "sessions.qxdata"});
  {
    const RunningProgram program(folder, data);
    ASSERT_TRUE(program.Started());
    const Platform::Testing::X11Connection x11;
    EXPECT_TRUE(WaitFor([&] { return x11.IsShown(kMainTitle); })) << program.Errors();
    EXPECT_FALSE(program.Ended()) << program.Errors();
  }
  EXPECT_FALSE(release.Released());
  EXPECT_EQ(Platform::Testing::ReadEntryState(data / "sessions.qxdata"), before);
}

}  // namespace
