// StartupTasksTests: the display layout key, the overlay keeper's passes
// (driven by hand, no waits), the first snapshot and the shortcut toggle.

#include "Desktop/Source/Run/StartupTasks.hpp"

#include "Desktop/Tests/Capture/FakeCaptureTracker.hpp"
#include "Desktop/Tests/Run/WindowServicesHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

namespace Desktop {
namespace {

using Platform::GlobalShortcuts::Shortcut;
using Platform::GlobalShortcuts::ShortcutState;
using Platform::Shell::Monitor;
using Tracking::SnapshotRecords::TrackingPhase;
using WindowOwnersHarness::FullHdMonitor;
using WindowServicesHarness::WindowServices;

// Checks the background work around startup against a fake shell: the text key for a monitor
// layout, the keeper that holds the overlays in place, the first snapshot request and the shortcut
// that toggles tracking. A keeper takes the layout found at its construction as applied, so tests
// change monitors only afterwards. A pass then posts a restore to the main thread, reads from the
// tracker, and posts a re-apply if the layout key differs. The number of posted closures tells how
// far it came: 0 during a close, 1 for the restore alone, 2 with the re-apply.
Monitor SecondMonitor() {
  return Monitor{.Name = "HDMI-1",
                 .FullSize = {2560, 1440},
                 .Origin = {1920, 0},
                 .WorkOrigin = {1920, 0},
                 .WorkSize = {2560, 1440},
                 .ScaleFactor = 1.25};
}

std::string Layout(std::vector<Monitor> monitors) {
  Platform::FakeShell::FakeShell shell;
  shell.Monitors = std::move(monitors);
  // The result is dereferenced unchecked, so this helper is only for layouts whose description
  // succeeds; an empty monitor list counts among them.
  return *StartupTasks::DescribeDisplayLayout(shell);
}

TEST(DescribeDisplayLayout, EqualLayoutsGiveEqualKeysAndEveryChangeAnother) {
  const Monitor one = FullHdMonitor();
  const Monitor two = SecondMonitor();
  const std::string base = Layout({one, two});
  EXPECT_EQ(Layout({one, two}), base);
  std::vector<std::pair<std::string, std::vector<Monitor>>> changed;
  // Changes one field of the first monitor and leaves the second alone, so a key that ignores that
  // field would equal the base key.
  auto with = [&](const std::string& name, auto change) {
    Monitor first = one;
    change(first);
    changed.push_back({name, {first, two}});
  };
  with("name", [](Monitor& m) { m.Name = "DP-2"; });
  with("no name", [](Monitor& m) { m.Name.reset(); });
  with("position", [](Monitor& m) { m.Origin = {0, 1}; });
  with("resolution", [](Monitor& m) { m.FullSize = {1920, 1200}; });
  with("work area origin", [](Monitor& m) { m.WorkOrigin = {0, 40}; });
  with("work area size", [](Monitor& m) { m.WorkSize = {1880, 1080}; });
  with("scale factor", [](Monitor& m) { m.ScaleFactor = 1.5; });
  changed.push_back({"removed", {one}});
  changed.push_back({"added", {one, two, Monitor{}}});
  // The same two monitors in another order must give another key, so the key may not sort them.
  changed.push_back({"other primary", {two, one}});
  changed.push_back({"none", {}});
  // The set starts with the base key, and insert reports false for a key already present. Each
  // layout is thus compared with the base and with all the changed ones before it.
  std::set<std::string> keys{base};
  for (const auto& [name, monitors] : changed) {
    EXPECT_TRUE(keys.insert(Layout(monitors)).second) << name;
  }
}

// The name holds a bar and a coordinate pair, text that could pass for a separator and a position
// if a key merely joined its fields.
TEST(DescribeDisplayLayout, ANameCannotPassForOtherFields) {
  Monitor tricky = FullHdMonitor();
  tricky.Name = "DP-1|0,0";
  Monitor plain = FullHdMonitor();
  EXPECT_NE(Layout({tricky}), Layout({plain}));
}

class OverlayKeeperTest : public ::testing::Test {
 protected:
  // The main window has to exist before a keeper runs, because the tests look at its zoom to see
  // whether a re-apply reached it.
  OverlayKeeperTest() { services_.OpenPageWindow("main"); }

  // One pass; returns how many main-thread closures it posted.
  size_t Pass(StartupTasks::OverlayKeeper& keeper) { return services_.RunServingMain(keeper.RunPass()); }
  size_t TrackingErrors() {
    size_t count = 0;
    for (const auto& event : services_.Shell.Events) count += event.Event == "tracking-error" ? 1 : 0;
    return count;
  }

  WindowServices services_;
};

TEST_F(OverlayKeeperTest, AnUnchangedLayoutOnlyRestoresTheOverlays) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  ASSERT_TRUE(keeper.AppliedLayout().has_value());
  EXPECT_EQ(Pass(keeper), 1u);
  EXPECT_EQ(Pass(keeper), 1u);
  // Applied stays empty as long as no re-apply has run, which shows that the restore by itself
  // does not touch the effects.
  EXPECT_FALSE(services_.EffectOwner.State.Lock()->Value().Applied.has_value());
}

TEST_F(OverlayKeeperTest, ALayoutChangeReappliesOnceAndThenRests) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  services_.Shell.Monitors.push_back(SecondMonitor());
  // A deliberately wrong zoom: only the refit that belongs to the re-apply turns 2.0 into 0.75.
  services_.Shell.Windows.at("main").Zoom = 2.0;
  EXPECT_EQ(Pass(keeper), 2u);  // Restore, then the re-apply.
  EXPECT_EQ(keeper.AppliedLayout(), StartupTasks::DescribeDisplayLayout(services_.Shell).value());
  EXPECT_DOUBLE_EQ(services_.Shell.Windows.at("main").Zoom, 0.75);  // Refitted.
  EXPECT_TRUE(services_.EffectOwner.State.Lock()->Value().Applied.has_value());
  EXPECT_EQ(Pass(keeper), 1u);
  EXPECT_EQ(Pass(keeper), 1u);
}

TEST_F(OverlayKeeperTest, AFailedReapplyIsRetriedOnTheNextPass) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  const auto before = keeper.AppliedLayout();
  services_.Shell.Monitors.push_back(SecondMonitor());
  // The failure is used up by the first pass, so the second one succeeds without any reset here.
  services_.Shell.FailNext = "The window is gone.";
  EXPECT_EQ(Pass(keeper), 2u);
  // The new layout is recorded only once the re-apply has worked. Recording it earlier would make
  // the next pass see no difference and never retry.
  EXPECT_EQ(keeper.AppliedLayout(), before);
  EXPECT_EQ(TrackingErrors(), 1u);
  EXPECT_EQ(services_.Shell.Events.back().Label, "main");
  EXPECT_EQ(Pass(keeper), 2u);  // Tried again, and now it works.
  EXPECT_NE(keeper.AppliedLayout(), before);
  EXPECT_EQ(Pass(keeper), 1u);
  EXPECT_EQ(TrackingErrors(), 1u);
}

TEST_F(OverlayKeeperTest, AFailedReadSkipsThePassAndTriesAgain) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  const auto before = keeper.AppliedLayout();
  ASSERT_TRUE(services_.Send(Tracking::Requests::Close{}));  // The tracker is gone from here on.
  services_.Shell.Monitors.push_back(SecondMonitor());
  // Only the restore is posted: without an answer from the tracker the pass ends before the
  // re-apply. The layout stays unrecorded, so the change remains pending, and unlike a failed
  // re-apply this raises no tracking-error.
  EXPECT_EQ(Pass(keeper), 1u);
  EXPECT_EQ(keeper.AppliedLayout(), before);
  EXPECT_EQ(Pass(keeper), 1u);
  EXPECT_EQ(keeper.AppliedLayout(), before);
  EXPECT_EQ(TrackingErrors(), 0u);
}

TEST_F(OverlayKeeperTest, NothingIsShownReadOrAppliedWhileACloseIsUnderWay) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  const auto before = keeper.AppliedLayout();
  services_.Shell.Monitors.push_back(SecondMonitor());
  ASSERT_TRUE(services_.Latch.TrySet());
  // A Read makes the tracker publish, so an unchanged number of calls shows that the pass did not
  // ask it.
  const size_t published = services_.Published().Calls().size();
  EXPECT_EQ(Pass(keeper), 0u);
  EXPECT_EQ(keeper.AppliedLayout(), before);
  EXPECT_EQ(services_.Published().Calls().size(), published);  // No Read reached the tracker.
  services_.Latch.Clear();  // An abandoned close: the keeper resumes.
  // The monitor added before the close is still an unapplied change, hence two closures at once.
  EXPECT_EQ(Pass(keeper), 2u);
  EXPECT_NE(keeper.AppliedLayout(), before);
}

TEST_F(OverlayKeeperTest, AStepQueuedBeforeTheCloseBeganStillStops) {
  StartupTasks::OverlayKeeper keeper(services_.Keeper());
  services_.Shell.Windows.at("main").Zoom = 2.0;
  services_.Shell.Monitors.push_back(SecondMonitor());
  // The pass runs on its own thread while this one serves no closures yet. The tracker is still
  // reached, so the pass does not wait for its restore to run before it reads.
  auto pass = std::async(std::launch::async, [&] { services_.Runtime().BlockOn(keeper.RunPass()); });
  // The restore is queued at once; the re-apply once the tracker answered.
  ASSERT_TRUE(WindowServicesHarness::Eventually([&] { return !services_.Published().Calls().empty(); }));
  // Set after the restore was queued but before any closure has run, so checking the latch only at
  // the start of a pass would not be enough.
  services_.Latch.TrySet();
  // The pass may be waiting for a closure on the main thread, which this thread stands in for.
  // Calling get() without serving the queue could block forever.
  while (pass.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    services_.Shell.RunPosted();
    std::this_thread::yield();
  }
  pass.get();
  EXPECT_DOUBLE_EQ(services_.Shell.Windows.at("main").Zoom, 2.0);
  EXPECT_FALSE(services_.EffectOwner.State.Lock()->Value().Applied.has_value());
}

TEST_F(OverlayKeeperTest, TheKeeperRunsOnePassPerBeat) {
  int beats = 3;
  // Yields true for 3, 2 and 1 and false at 0, which ends the keeper's loop. The counter is
  // captured by reference, so it carries over from one call to the next.
  StartupTasks::KeeperPace pace = [&beats]() -> Platform::Runtime::Task<bool> { co_return beats-- > 0; };
  services_.Runtime().BlockOn(StartupTasks::KeepOverlayPresentation(services_.Keeper(), pace));
  // Nothing served the queue during the run, so all three restores are still waiting here and can
  // be counted at once.
  EXPECT_EQ(services_.Shell.RunPosted(), 3u);  // Three restores; the layout never changed.
}

TEST(RequestInitialSnapshot, TheTrackerPublishesItsFirstState) {
  WindowServices services;
  services.Runtime().BlockOn(StartupTasks::RequestInitialSnapshot(services.Worker()));
  // Any snapshot will do; the 20 seconds are only an upper limit for a slow machine.
  EXPECT_TRUE(services.Published().WaitFor([](const auto&) { return true; }, std::chrono::seconds(20)));
}

class ShortcutTest : public ::testing::Test {
 protected:
  // The owner is built from runtime_ and tracker_, so both must stay declared before owner_:
  // members are initialised in declaration order, whatever the order written here.
  ShortcutTest()
      : tracker_(std::make_shared<FakeCaptureTracker::FakeCaptureTracker>()),
        owner_(CaptureNetwork::CreateCaptureNetworkOwner(runtime_, tracker_, nullptr)) {}

  // A press yields the handle of the task it started, a release yields nothing.
  std::optional<Platform::Runtime::TaskHandle> Fire(ShortcutState state) {
    const StartupTasks::ShortcutServices services{shell_, runtime_, owner_};
    return StartupTasks::HandleGlobalShortcut(services, Shortcut{.Ctrl = true, .Key = "K"}, state);
  }
  // Joins the task, so that the requests, phase and events are settled before a test reads them.
  void Finish(const std::optional<Platform::Runtime::TaskHandle>& task) {
    ASSERT_TRUE(task.has_value());
    task->BlockingJoin();
  }

  Platform::FakeShell::FakeShell shell_;
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  std::shared_ptr<FakeCaptureTracker::FakeCaptureTracker> tracker_;
  CaptureNetwork::OwnerHandle owner_;
};

TEST_F(ShortcutTest, APressPausesRunningTrackingAndTheReleaseDoesNothing) {
  tracker_->With([](auto& state) { state.Phase = TrackingPhase::Running; });
  Finish(Fire(ShortcutState::Pressed));
  EXPECT_FALSE(Fire(ShortcutState::Released).has_value());
  const auto state = tracker_->Copy();
  // Guards the two index accesses below. It is a lower bound because only the first two requests
  // are fixed: Read to learn the phase, then Pause.
  ASSERT_GE(state.Sent.size(), 2u);
  EXPECT_EQ(state.Sent[0], "Read");
  EXPECT_EQ(state.Sent[1], "Pause");
  EXPECT_EQ(std::count(state.Sent.begin(), state.Sent.end(), "Start"), 0);
  EXPECT_EQ(state.Phase, TrackingPhase::Paused);
  EXPECT_TRUE(shell_.Events.empty());
}

// Recovering counts as active tracking, so the press must pause it and not send a start.
TEST_F(ShortcutTest, APressWhileRecoveringPauses) {
  tracker_->With([](auto& state) { state.Phase = TrackingPhase::Recovering; });
  Finish(Fire(ShortcutState::Pressed));
  EXPECT_EQ(tracker_->Copy().Sent[1], "Pause");
  EXPECT_EQ(tracker_->Copy().Phase, TrackingPhase::Paused);
}

TEST_F(ShortcutTest, AFailedToggleGoesToEveryWindow) {
  const Logic::CommandError refused{"WorkerStopped", "The backend has stopped."};
  // Refusing the Read stops the toggle at its first step, before it knows the phase. The one event
  // must carry the refusal's code and message unchanged.
  tracker_->With([&](auto& state) { state.Refusals[Tracking::Requests::RequestKind::Read] = refused; });
  Finish(Fire(ShortcutState::Pressed));
  ASSERT_EQ(shell_.Events.size(), 1u);
  EXPECT_EQ(shell_.Events[0], (Platform::FakeShell::EmittedEvent{
                                  "", "tracking-error", R"({"Code":"WorkerStopped","Message":"The backend has stopped."})"}));
}

}  // namespace
}  // namespace Desktop
