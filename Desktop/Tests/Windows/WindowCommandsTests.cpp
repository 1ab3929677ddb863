// WindowCommandsTests: the window actions and their window rules, the spot
// picker and the report window against the fake shell and a recording fake
// of the tracker, and the report's height and addresses.

#include "Desktop/Source/Windows/WindowCommands.hpp"

#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"
#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace Desktop::WindowCommands {
namespace {

using Logic::Expected;
using Platform::Runtime::Task;
using Tracking::ReplyRecords::SavedSessionReport;
using Tracking::SnapshotRecords::TrackingSnapshot;

// Leaves the rows and the single buff or graph entry at their defaults: the height depends on how
// many rows there are and on whether the other two blocks are present.
SavedSessionReport SavedWith(size_t rows, bool buffs, bool graph) {
  SavedSessionReport report;
  report.Session.Loot.resize(rows);
  if (buffs) report.Buffs.resize(1);
  if (graph) report.SilverPerHourGraph.resize(1);
  return report;
}

// The tracker as the actions see it: answers from the test's records and
// keeps every request made, in order.
class RecordingTracker {
 public:
  // The returned function is a coroutine lambda, and its captured `this` lives in the function
  // object, not in the coroutine's frame. The function therefore has to outlive the task it
  // started, and the tracker both of them; Act keeps its services until the action has ended.
  SnapshotRead Read() {
    return [this]() -> Task<Expected<TrackingSnapshot>> {
      Record("Read");
      co_return Snapshot;
    };
  }
  SavedReportRead SavedReport() {
    return [this](std::string id) -> Task<Expected<SavedSessionReport>> {
      // Recorded before the refusal is looked at, so a refused request shows up in Requests() as
      // well.
      Record("SavedReport " + id);
      if (ReportError) co_return Logic::Unexpected(*ReportError);
      co_return Report;
    };
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // These answers are not guarded by the mutex. Tests set them between calls of Act, which returns
  // once the action is done, so no task reads them meanwhile.
  TrackingSnapshot Snapshot;
  SavedSessionReport Report;
  std::optional<Logic::CommandError> ReportError;

 private:
  void Record(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  std::mutex mutex_;
  std::vector<std::string> requests_;  // Guarded by mutex_.
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  // "spots" and "report" are left out on purpose for the tests: those are the windows the actions
  // create, and a test that needs one beforehand makes it itself.
  WindowCommandsTest() {
    for (const char* label : {"main", "hud", "companion"}) Logic::IgnoreError(Shell().CreateWindow({.Label = label}), "new shell");
  }

  Platform::FakeShell::FakeShell& Shell() { return owners_.Shell; }
  Platform::FakeShell::FakeWindow& Window(const std::string& label) { return Shell().Windows.at(label); }

  // Runs the action on the run time while this thread serves the main thread.
  Expected<void> Act(std::string label, std::string action, std::optional<std::string> id = std::nullopt) {
    WindowActionServices services{&Shell(), &owners_.Readiness, &owners_.Report, &owners_.Placements(), tracker_.Read(),
                                  tracker_.SavedReport()};
    // The action runs on another thread because its window work is posted to the main thread. This
    // thread has to keep calling RunPosted; if it blocked on the action, both would wait for each
    // other. Capturing the parameters by reference holds, as the loop and get() see the action end
    // before Act returns.
    auto done = std::async(std::launch::async, [&, services] {
      return runtime_.BlockOn(RunWindowAction(services, label, action, id));
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) Shell().RunPosted();
    return done.get();
  }

  double StoredHeight() { return owners_.Report.Height.Lock()->Value(); }

  // The order matters at the end: `runtime_` is declared last and so destroyed first, while the
  // shell and the tracker its tasks use still exist.
  WindowOwnersHarness::WindowOwners owners_;
  RecordingTracker tracker_;
  Platform::Runtime::Runtime runtime_{{.Workers = 2, .BlockingThreads = 1}};
};

TEST_F(WindowCommandsTest, ActionsReachTheCallingWindow) {
  ASSERT_TRUE(Shell().CreateWindow({.Label = "spots"}));
  ASSERT_TRUE(Act("main", "drag"));
  ASSERT_TRUE(Act("spots", "drag", "ignored"));
  ASSERT_TRUE(Act("main", "minimize"));
  ASSERT_TRUE(Act("companion", "close"));
  EXPECT_EQ(Window("main").Drags, 1);
  EXPECT_EQ(Window("spots").Drags, 1);
  EXPECT_TRUE(Window("main").Minimized);
  EXPECT_EQ(Window("companion").CloseRequests, 1);
  EXPECT_TRUE(tracker_.Requests().empty());
}

TEST_F(WindowCommandsTest, RefusedActions) {
  ASSERT_TRUE(Shell().CreateWindow({.Label = "spots"}));
  const Logic::CommandError refused = Logic::NewCommandError("CommandRejected", "Window action unavailable.");
  // The rule goes by the pair of window and action, with exact spelling: "spots" may drag but not
  // minimize, and "Minimize" is no action. The "report" window does not even exist here, yet it
  // gets the same refusal.
  const struct {
    const char* Label;
    const char* Action;
  } cases[] = {{"hud", "drag"},      {"hud", "close"},     {"main", "Minimize"}, {"spots", "minimize"},
               {"spots", "report"},  {"report", "report"}, {"hud", "spots"},     {"main", "resize"}};
  for (const auto& c : cases) {
    // The id is passed along so that the "report" rows cannot be refused for lacking one.
    auto result = Act(c.Label, c.Action, "id");
    ASSERT_FALSE(result) << c.Label << " " << c.Action;
    EXPECT_EQ(result.error(), refused);
  }
  EXPECT_EQ(Window("hud").Drags, 0);
  EXPECT_EQ(Window("hud").CloseRequests, 0);
  EXPECT_TRUE(tracker_.Requests().empty());
  Shell().FailNext = "No pointer is available to drag the window.";
  EXPECT_EQ(Act("main", "drag").error(),
            Logic::NewCommandError("WindowEffect", "No pointer is available to drag the window."));
}

TEST_F(WindowCommandsTest, AlwaysOnTopAndFocusReachTheFakeWindow) {
  ASSERT_TRUE(Shell().SetAlwaysOnTop("main", true));
  ASSERT_TRUE(Shell().SetFocusable("main", false));
  ASSERT_TRUE(Shell().SetIgnoreCursorEvents("main", true));
  EXPECT_TRUE(Window("main").AlwaysOnTop);
  EXPECT_FALSE(Window("main").Focusable);
  EXPECT_TRUE(Window("main").IgnoresCursor);
}

TEST(ReportHeightTests, GrowsWithEveryBlockOfEightRowsFromTheSeventeenth) {
  // 535 covers up to 16 rows; each started block of eight beyond adds 60, and rows past 64 add
  // nothing. 25 rows start two blocks: 535 + 120 = 655. Buffs add 175 and the graph 180, so 100
  // rows with both give 535 + 360 + 175 + 180 = 1250.
  const struct {
    size_t Rows;
    bool Buffs;
    bool Graph;
    double Height;
  } cases[] = {{0, false, false, 535},  {16, false, false, 535}, {17, false, false, 595}, {24, false, false, 595},
               {25, false, false, 655}, {64, false, false, 895}, {65, false, false, 895}, {100, false, false, 895},
               {16, true, false, 710},  {16, false, true, 715},  {16, true, true, 890},   {17, true, true, 950},
               {100, true, true, 1250}};
  for (const auto& c : cases)
    EXPECT_EQ(ReportHeight(SavedWith(c.Rows, c.Buffs, c.Graph)), c.Height) << c.Rows << c.Buffs << c.Graph;
}

TEST(ReportAddressTests, EveryIdByteIsEncodedSoNoIdAddsQueryPairs) {
  EXPECT_EQ(ReportPageUrl("a&\xC3\xA9", 3), "index.html?role=report&id=%61%26%C3%A9&presentation=3");
  EXPECT_EQ(ReportPageUrl("x&presentation=9", 0),
            "index.html?role=report&id=%78%26%70%72%65%73%65%6E%74%61%74%69%6F%6E%3D%39&presentation=0");
  // Here the old query is replaced, and the encoding is the form style: letters stay, a space
  // becomes "+" and "~" becomes %7E. The same id therefore reads differently from ReportPageUrl's,
  // which encodes letters too. A fragment stays behind the new query.
  EXPECT_EQ(WithReportQuery("dravel://localhost/index.html?role=report&id=%61&presentation=0", "a&\xC3\xA9", 4),
            "dravel://localhost/index.html?role=report&id=a%26%C3%A9&presentation=4");
  EXPECT_EQ(WithReportQuery("dravel://localhost/index.html#top", "a b*-._~", 1),
            "dravel://localhost/index.html?role=report&id=a+b*-._%7E&presentation=1#top");
}

TEST_F(WindowCommandsTest, TheSpotPickerIsMadeOnceAndThenShownAndFocused) {
  tracker_.Snapshot.Config.Window.AlwaysOnTop = true;
  ASSERT_TRUE(Act("main", "spots"));
  const Platform::Shell::WindowSettings& made = Window("spots").Settings;
  EXPECT_EQ(made.Url, "index.html?role=spots");
  EXPECT_EQ(made.Title, "Select a Spot");
  EXPECT_EQ(made.Width, 609);
  EXPECT_EQ(made.Height, 705);
  EXPECT_FALSE(Window("spots").Visible);
  EXPECT_TRUE(Window("spots").AlwaysOnTop);
  EXPECT_EQ(Window("spots").Size, (Platform::Shell::Size{457, 529}));  // Fitted at zoom 0.75.
  EXPECT_EQ(tracker_.Requests(), (std::vector<std::string>{"Read"}));

  // Again, before its page revealed it: focused but not shown, nothing asked.
  ASSERT_TRUE(Act("main", "spots"));
  EXPECT_FALSE(Window("spots").Visible);
  EXPECT_TRUE(Window("spots").Focused);
  // Plays the page's part: its preparation is recorded, then the reveal is marked, both under the
  // window's own address. After this the same action shows the window, where before it only
  // focused it.
  ASSERT_TRUE(WindowReadiness::RecordPrepared(owners_.Readiness, "spots", Window("spots").Url));
  ASSERT_TRUE(WindowReadiness::MarkWindowRevealed(owners_.Readiness.Entries.Lock()->Value(), "spots", Window("spots").Url));
  Window("spots").Focused = false;
  ASSERT_TRUE(Act("main", "spots"));
  EXPECT_TRUE(Window("spots").Visible);
  EXPECT_TRUE(Window("spots").Focused);
  EXPECT_EQ(tracker_.Requests(), (std::vector<std::string>{"Read"}));
}

TEST_F(WindowCommandsTest, AReportWindowIsMadeForTheSavedSessionBesideTheMainWindow) {
  tracker_.Report = SavedWith(17, false, false);
  ASSERT_TRUE(Act("main", "report", "a&\xC3\xA9"));
  EXPECT_EQ(StoredHeight(), 595);
  const Platform::Shell::WindowSettings& made = Window("report").Settings;
  EXPECT_EQ(made.Url, "index.html?role=report&id=%61%26%C3%A9&presentation=0");
  EXPECT_EQ(made.Title, "Venk's Session Report");
  EXPECT_EQ(made.Parent, "main");
  EXPECT_EQ(made.Width, 534);
  // The window is 8 taller than the report's 595. At zoom 0.75 sizes round up: 534 gives 400.5 and
  // becomes 401, 603 gives 452.25 and becomes 453.
  EXPECT_EQ(made.Height, 603);
  EXPECT_FALSE(Window("report").Visible);
  EXPECT_EQ(Window("report").Size, (Platform::Shell::Size{401, 453}));  // 534 x 603 at zoom 0.75.
  EXPECT_EQ(tracker_.Requests(), (std::vector<std::string>{"SavedReport a&\xC3\xA9", "Read"}));
}

TEST_F(WindowCommandsTest, ASecondReportHidesForgetsAndRenavigatesTheWindow) {
  tracker_.Report = SavedWith(17, false, false);
  ASSERT_TRUE(Act("main", "report", "a&\xC3\xA9"));
  // Puts the window in the state of an opened report, so that the second action has a readiness
  // record to forget and a visible window to hide.
  ASSERT_TRUE(WindowReadiness::RecordPrepared(owners_.Readiness, "report", Window("report").Url));
  ASSERT_TRUE(Shell().Show("report"));
  Window("report").AlwaysOnTop = true;
  tracker_.Report = SavedWith(100, true, true);
  ASSERT_TRUE(Act("main", "report", "a&\xC3\xA9"));
  // The same window is sent to a new address. The raised presentation number makes it differ from
  // the first even though the id is the same session.
  EXPECT_EQ(Window("report").Url, "index.html?role=report&id=a%26%C3%A9&presentation=1");
  EXPECT_FALSE(Window("report").Visible);
  EXPECT_FALSE(owners_.Readiness.Entries.Lock()->Value().contains("report"));
  EXPECT_EQ(StoredHeight(), 1250);
  EXPECT_EQ(Window("report").Size, (Platform::Shell::Size{401, 944}));  // 534 x 1258 at zoom 0.75.
  EXPECT_TRUE(Window("report").AlwaysOnTop);  // Left as it was.
}

TEST_F(WindowCommandsTest, AReportWithoutAUsableIdAsksTheTrackerNothing) {
  for (const std::optional<std::string>& id :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(std::string(81, 'x'))}) {
    EXPECT_EQ(Act("main", "report", id).error(), Logic::NewCommandError("WindowEffect", "Invalid report identity."));
  }
  // The id is checked before the tracker is asked. 80 bytes is the longest accepted; none, an
  // empty one and 81 bytes are refused.
  EXPECT_TRUE(tracker_.Requests().empty());
  EXPECT_FALSE(Shell().HasWindow("report"));
  ASSERT_TRUE(Act("main", "report", std::string(80, 'x')));
}

TEST_F(WindowCommandsTest, TheTrackersRefusalEndsTheReportAndKeepsTheHeight) {
  owners_.Report.Height.Lock()->Value() = 710;
  for (const Logic::CommandError& error : {Logic::NewCommandError("UnknownSession", "Unknown saved session."),
                                           Logic::NewCommandError("Busy", "Report request unavailable."),
                                           Logic::NewCommandError("WorkerStopped", "Backend stopped.")}) {
    tracker_.ReportError = error;
    EXPECT_EQ(Act("main", "report", "gone").error(), error);
    EXPECT_EQ(StoredHeight(), 710);
  }
  EXPECT_FALSE(Shell().HasWindow("report"));
  // The presentation number is not used up by a refused report, so the next one that succeeds
  // still starts at 0.
  EXPECT_EQ(owners_.Readiness.Presentations.load(), 0u);
}

}  // namespace
}  // namespace Desktop::WindowCommands
