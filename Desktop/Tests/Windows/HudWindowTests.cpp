// HudWindowTests: the HUD's presentation (geometry per monitor, scale and
// placement, its window settings, hiding and showing) and its drag (the start,
// and the delayed save on a fake clock) over the fake shell.

#include "Desktop/Source/Windows/HudWindow.hpp"

#include "Desktop/Tests/Windows/FakeSaveClock.hpp"
#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace Desktop::HudWindow {
namespace {

using Platform::Runtime::Task;
using Platform::Shell::Monitor;
using Platform::Shell::Position;
using Platform::Shell::Size;
using Tracking::Config::WindowPreferences;
using Tracking::Requests::SetHudPosition;

// The work area is 40 pixels lower than the full monitor, so a clamped y tells which of the two
// was used: 1400 - 361 = 1039.
Monitor Qhd() {
  return Monitor{.Name = "DP-1", .FullSize = {2560, 1440}, .WorkSize = {2560, 1400}, .ScaleFactor = 1.0};
}
// Same name as the monitor above at three quarters of its size, and the expected HUD shrinks
// alike: 602 x 361 becomes 452 x 271, rounded.
Monitor FullHd() {
  return Monitor{.Name = "DP-1", .FullSize = {1920, 1080}, .WorkSize = {1920, 1040}, .ScaleFactor = 1.0};
}
// Starts where the first monitor ends, at x = 2560, and has a scale other than 1, so a mix-up of
// global, monitor-relative, physical or logical coordinates changes the result.
Monitor SecondUhd() {
  return Monitor{.Name = "DP-2",
                 .FullSize = {3840, 2160},
                 .Origin = {2560, 0},
                 .WorkOrigin = {2560, 0},
                 .WorkSize = {3840, 2100},
                 .ScaleFactor = 1.5};
}

// Offsets left empty stay unset, which is not the same as 0: the HUD then gets the custom
// placement's own default place, {32, 469} on the 2560 x 1440 monitor.
WindowPreferences Custom(std::optional<int32_t> x = {}, std::optional<int32_t> y = {},
                         std::optional<std::string> monitor = {}) {
  WindowPreferences preferences;
  preferences.HudPosition = "custom";
  preferences.HudX = x;
  preferences.HudY = y;
  preferences.HudMonitor = std::move(monitor);
  return preferences;
}

// Runs the real presentation code on fake owners. The owners live as long as one test, so several
// presentations within a test act on the same HUD window and the same drag state.
class HudWindowTest : public ::testing::Test {
 protected:
  HudServices Hud() { return {owners_.Shell, owners_.Readiness, owners_.Drag, owners_.Music}; }
  Logic::Expected<void> Present(const WindowPreferences& preferences) { return PresentHudWindow(Hud(), preferences); }
  // Throws if the HUD window was not made yet, so a presentation that creates it must come first.
  Platform::FakeShell::FakeWindow& HudFake() { return owners_.Shell.Windows.at("hud"); }
  // Plays the page's part of the handshake: prepared is recorded first, then revealed, both for
  // the window's current URL. A failed ASSERT here leaves this helper but not the calling test.
  void Reveal() {
    ASSERT_TRUE(WindowReadiness::RecordPrepared(owners_.Readiness, "hud", HudFake().Url));
    ASSERT_TRUE(WindowReadiness::MarkWindowRevealed(owners_.Readiness.Entries.Lock()->Value(), "hud", HudFake().Url));
  }

  WindowOwnersHarness::WindowOwners owners_;
};

TEST_F(HudWindowTest, IsSizedAndPlacedForItsMonitorAndPlacement) {
  struct Case {
    const char* Name;
    std::vector<Monitor> Monitors;
    WindowPreferences Preferences;
    bool Music;
    Size Expected;
    Position At;
  };
  // Worked examples: 5000 is clamped to 1920 - 452 = 1468 and -100 to 0. On the second monitor the
  // offsets are scaled and added to its origin: 2560 + 100 * 1.5 = 2710 and 50 * 1.5 = 75. The
  // visualizer makes the default HUD taller around the same middle: 469 + 361 / 2 = 439 + 421 / 2
  // = 649.5.
  const Case cases[] = {
      {"default", {Qhd()}, WindowPreferences{}, false, {502, 361}, {-4, 469}},
      {"custom without offsets", {Qhd()}, Custom(), false, {602, 361}, {32, 469}},
      {"default with the visualizer", {Qhd()}, WindowPreferences{}, true, {694, 421}, {-4, 439}},
      {"custom past the right edge and above the top", {FullHd()}, Custom(5000, -100), false, {452, 271}, {1468, 0}},
      {"custom on the second monitor", {Qhd(), SecondUhd()}, Custom(100, 50, "DP-2"), false, {903, 542}, {2710, 75}},
      {"custom on a monitor gone, on the primary", {Qhd()}, Custom(100, 50, "DP-2"), false, {602, 361}, {100, 50}},
      {"custom on a monitor gone, clamped on the primary", {Qhd()}, Custom(5000, 5000, "DP-2"), false, {602, 361},
       {1958, 1039}},
  };
  // The first case creates the window; the later ones must resize and move that same window,
  // whatever the case before left behind.
  for (const Case& c : cases) {
    owners_.Shell.Monitors = c.Monitors;
    owners_.Music.Enabled = c.Music;
    ASSERT_TRUE(Present(c.Preferences)) << c.Name;
    EXPECT_EQ(HudFake().Size, c.Expected) << c.Name;
    EXPECT_EQ(HudFake().Position, c.At) << c.Name;
  }
}

TEST_F(HudWindowTest, WithoutAMatchOrAPrimaryMonitorThereIsNoPlace) {
  owners_.Shell.Monitors = {Qhd()};
  owners_.Shell.NoPrimary = true;
  // The unknown DP-9 falls back to the primary monitor, and the default placement asks for it
  // directly; with no primary, both end in the same error.
  for (const WindowPreferences& preferences : {Custom(1, 2, "DP-9"), WindowPreferences{}})
    EXPECT_EQ(Present(preferences).error(), Logic::NewCommandError("WindowEffect", "HUD monitor unavailable."));
  // A custom HUD still finds its own monitor.
  owners_.Shell.Monitors = {SecondUhd(), Qhd()};
  // There is still no primary and DP-1 is now second in the list, so {0, 0} can come only from the
  // match by name; DP-2 would have given x = 2560.
  ASSERT_TRUE(Present(Custom(0, 0, "DP-1")));
  EXPECT_EQ(HudFake().Position, (Position{0, 0}));
}

TEST_F(HudWindowTest, IsAnUnfocusableClickThroughOverlayUnlessDraggable) {
  ASSERT_TRUE(Present(WindowPreferences{}));
  const Platform::Shell::WindowSettings& made = HudFake().Settings;
  EXPECT_EQ(made.Url, "index.html?role=hud");
  EXPECT_EQ(made.Title, "Dravel \u2014 HUD");
  EXPECT_FALSE(made.Visible || made.Decorations || made.Shadow || made.Resizable || made.Closable);
  EXPECT_TRUE(made.Transparent && made.SkipTaskbar && made.AlwaysOnTop);
  // The checks above read the settings the window was made with; these read its state after the
  // presentation.
  EXPECT_FALSE(HudFake().Visible);
  EXPECT_FALSE(HudFake().Focusable);
  EXPECT_TRUE(HudFake().AlwaysOnTop);
  struct Case {
    WindowPreferences Preferences;
    bool ClickThrough;
  };
  WindowPreferences default_dragging;
  default_dragging.HudDragging = true;
  WindowPreferences custom_dragging = Custom();
  custom_dragging.HudDragging = true;
  // Dragging needs both the custom placement and the switch, so the last case alone lets the HUD
  // take the cursor. All three reuse one window, so the flag must also change on a window that
  // already exists.
  for (const Case& c : {Case{default_dragging, true}, Case{Custom(), true}, Case{custom_dragging, false}}) {
    ASSERT_TRUE(Present(c.Preferences));
    EXPECT_EQ(HudFake().IgnoresCursor, c.ClickThrough) << c.Preferences.HudPosition;
  }
}

TEST_F(HudWindowTest, SwitchedOffItIsNeitherMadeNorShownAndOnItShowsWithoutANewHandshake) {
  WindowPreferences off;
  off.HudEnabled = false;
  // Switched off is a success, not an error, even with no window to hide.
  ASSERT_TRUE(Present(off));
  EXPECT_FALSE(owners_.Shell.HasWindow("hud"));

  ASSERT_TRUE(Present(WindowPreferences{}));
  EXPECT_FALSE(HudFake().Visible);  // Not revealed yet.
  Reveal();
  ASSERT_TRUE(Present(WindowPreferences{}));
  EXPECT_TRUE(HudFake().Visible);
  // Showing raises the HUD to the top of the stack but must not take the focus from another
  // window.
  EXPECT_EQ(owners_.Shell.Stacking.back(), "hud");
  EXPECT_FALSE(owners_.Shell.FocusedWindow.has_value());

  ASSERT_TRUE(Present(off));
  EXPECT_FALSE(HudFake().Visible);
  // No second Reveal: hiding keeps the readiness record, so the next presentation can show the
  // window at once.
  ASSERT_TRUE(Present(WindowPreferences{}));
  EXPECT_TRUE(HudFake().Visible);
}

TEST_F(HudWindowTest, EveryPresentationEndsADrag) {
  WindowPreferences off;
  off.HudEnabled = false;
  // Covers three paths: off with no window yet, on with the window being made, and off with a
  // window to hide. The flag is set again before each one.
  for (const WindowPreferences& preferences : {off, WindowPreferences{}, off}) {
    owners_.Drag.DragActive = true;
    ASSERT_TRUE(Present(preferences));
    EXPECT_FALSE(owners_.Drag.DragActive.load());
  }
}

class HudDragTest : public HudWindowTest {
 protected:
  // Makes the window directly instead of presenting it, and puts it on the monitor with origin 0
  // and scale 1, where window positions and saved offsets are the same numbers.
  HudDragTest() {
    owners_.Shell.Monitors = {Qhd(), SecondUhd()};
    Logic::IgnoreError(owners_.Shell.CreateWindow(HudWindowSettings()), "a new fake shell has no HUD");
    HudFake().Monitor = Qhd();
  }

  DragSaveServices Saves() {
    // The place is recorded before the refusal is decided, so a refused save still counts in
    // Sent(). The body never suspends, so the lock is not held across a wait.
    HudPositionSender send = [this](SetHudPosition place) -> Task<Logic::Expected<void>> {
      std::lock_guard lock(sent_mutex_);
      sent_.push_back(place);
      if (refuse_) co_return Logic::Fail("Busy", "The backend is busy.");
      co_return Logic::Expected<void>();
    };
    return {owners_.Shell, runtime_, owners_.Drag, std::move(send), clock_.Pace()};
  }

  // One move at `now`, its save started and waiting.
  std::optional<Platform::Runtime::TaskHandle> MoveAt(std::chrono::milliseconds now, Position to) {
    // Moving the clock first also ends older waits that are due: the move at 500 ms ends the wait
    // begun at 0 ms.
    clock_.SetNow(now);
    auto save = ScheduleHudPositionSave(Saves(), to);
    // Without this the clock could move on before the save registers its wait, which would then be
    // due too late. The clock keeps ended waits in its count, so the number here is a running
    // total; a move that schedules nothing must not raise it, or the test would hang.
    if (save) clock_.AwaitWaits(++waits_);
    return save;
  }

  std::vector<SetHudPosition> Sent() {
    std::lock_guard lock(sent_mutex_);
    return sent_;
  }

  // Runs `task` on the run time while this thread serves the main thread.
  template <class T>
  T Serve(Task<T> task) {
    // The task may post work to the main thread and wait for it, so blocking this thread on it
    // could deadlock. Another thread blocks instead, while this one runs the posted work until the
    // result is there.
    auto done = std::async(std::launch::async, [this, task = std::move(task)]() mutable {
      return runtime_.BlockOn(std::move(task));
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) owners_.Shell.RunPosted();
    return done.get();
  }

  PreferencesRead Reads(WindowPreferences preferences) {
    // The coroutine reads the captured preferences from the lambda object, so that object must
    // outlive the task it returns.
    return [preferences]() -> Task<Logic::Expected<WindowPreferences>> { co_return preferences; };
  }

  WindowTesting::FakeSaveClock clock_;
  size_t waits_ = 0;
  std::mutex sent_mutex_;
  std::vector<SetHudPosition> sent_;  // Guarded by sent_mutex_.
  bool refuse_ = false;
  // Declared last and so destroyed first, before the clock, the mutex and the list that its tasks
  // use.
  Platform::Runtime::Runtime runtime_{{.Workers = 2, .BlockingThreads = 1}};
};

TEST_F(HudDragTest, ABurstOfMovesSendsOnePlaceHalfASecondAfterTheLast) {
  owners_.Drag.DragActive = true;
  std::vector<Platform::Runtime::TaskHandle> saves;
  for (int i = 0; i < 10; ++i) {
    auto save = MoveAt(std::chrono::milliseconds(100 * i), {10 * i, 40 + i});
    ASSERT_TRUE(save);
    saves.push_back(*save);
  }
  EXPECT_EQ(owners_.Drag.DragGeneration.load(), 10u);
  clock_.SetNow(std::chrono::milliseconds(1399));
  // These nine waits were due from 500 to 1300 ms, and a later move had raised the generation
  // before each ended. Joining them first makes the empty list below meaningful. The tenth is due
  // at 900 + 500 = 1400 ms.
  for (size_t i = 0; i < 9; ++i) saves[i].BlockingJoin();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(saves[9].IsFinished());
  clock_.SetNow(std::chrono::milliseconds(1400));
  saves[9].BlockingJoin();
  EXPECT_EQ(Sent(), (std::vector<SetHudPosition>{{90, 49, "DP-1"}}));
  EXPECT_TRUE(owners_.Drag.DragActive.load());  // Cleared by the next presentation.
}

TEST_F(HudDragTest, MovesOutsideADragAndThoseOfThePresentationSendNothing) {
  EXPECT_FALSE(MoveAt(std::chrono::milliseconds(0), {5, 5}));
  owners_.Drag.DragActive = true;
  ASSERT_TRUE(Present(Custom(300, 200)));
  // The presentation has ended the drag, so a move to the very place it chose is not taken for the
  // user's. The generation stays 0 because neither move scheduled a save.
  EXPECT_FALSE(MoveAt(std::chrono::milliseconds(100), HudFake().Position));
  EXPECT_EQ(owners_.Drag.DragGeneration.load(), 0u);
}

TEST_F(HudDragTest, OffsetsAreLogicalPixelsOfTheMonitorTheHudIsOn) {
  owners_.Drag.DragActive = true;
  HudFake().Monitor = SecondUhd();
  // From the monitor's origin this is 300 across and 450 down; divided by the scale of 1.5 it
  // gives the saved 200 and 300.
  auto save = MoveAt(std::chrono::milliseconds(0), {2560 + 300, 450});
  clock_.SetNow(std::chrono::milliseconds(500));
  save->BlockingJoin();
  EXPECT_EQ(Sent(), (std::vector<SetHudPosition>{{200, 300, "DP-2"}}));
}

TEST_F(HudDragTest, AnEndedOrMonitorlessSaveSendsNothingAndARefusalIsShown) {
  owners_.Drag.DragActive = true;
  // A captured placement (a saved Configure) ends the drag and moves the generation on.
  auto captured = MoveAt(std::chrono::milliseconds(0), {1, 1});
  owners_.Drag.DragActive = false;
  owners_.Drag.DragGeneration.fetch_add(1);
  clock_.SetNow(std::chrono::milliseconds(500));
  // Must finish before the drag is made active again below, so that the save decides while the
  // drag is ended.
  captured->BlockingJoin();
  // No monitor known for the HUD.
  owners_.Drag.DragActive = true;
  HudFake().Monitor.reset();
  auto monitorless = MoveAt(std::chrono::milliseconds(600), {2, 2});
  clock_.SetNow(std::chrono::milliseconds(1100));
  monitorless->BlockingJoin();
  EXPECT_TRUE(Sent().empty());

  HudFake().Monitor = Qhd();
  refuse_ = true;
  auto refused = MoveAt(std::chrono::milliseconds(1200), {3, 3});
  clock_.SetNow(std::chrono::milliseconds(1700));
  refused->BlockingJoin();
  ASSERT_EQ(Sent().size(), 1u);
  // The save has no caller to return the refusal to, so it appears as an event carrying the code
  // and message as JSON.
  EXPECT_EQ(owners_.Shell.Events.back(),
            (Platform::FakeShell::EmittedEvent{"", "tracking-error", R"({"Code":"Busy","Message":"The backend is busy."})"}));
}

TEST_F(HudDragTest, TheDragStartsOnlyFromACustomDraggableHud) {
  WindowPreferences allowed = Custom();
  allowed.HudDragging = true;
  WindowPreferences custom_fixed = Custom();
  WindowPreferences default_dragging;
  default_dragging.HudDragging = true;
  struct Case {
    const char* Label;
    WindowPreferences Preferences;
    const char* Refusal;
  };
  // The first case has preferences that allow dragging, so its refusal comes from the window label
  // alone. Refusals need no main-thread work, so BlockOn suffices here.
  for (const Case& c : {Case{"main", allowed, "HUD action rejected."}, Case{"hud", custom_fixed, "HUD dragging is disabled."},
                        Case{"hud", default_dragging, "HUD dragging is disabled."}}) {
    const auto refused = runtime_.BlockOn(HudDrag(owners_.Shell, owners_.Drag, c.Label, Reads(c.Preferences)));
    EXPECT_EQ(refused.error(), Logic::NewCommandError("WindowEffect", c.Refusal)) << c.Label;
    EXPECT_FALSE(owners_.Drag.DragActive.load());
  }
  ASSERT_TRUE(Serve(HudDrag(owners_.Shell, owners_.Drag, "hud", Reads(allowed))));
  EXPECT_EQ(HudFake().Drags, 1);
  EXPECT_TRUE(owners_.Drag.DragActive.load());

  // The successful start left the flag set; clearing it lets the last check show that a failed
  // start does not leave a drag active.
  owners_.Drag.DragActive = false;
  owners_.Shell.FailNext = "No pointer is available to drag the window.";
  const auto failed = Serve(HudDrag(owners_.Shell, owners_.Drag, "hud", Reads(allowed)));
  EXPECT_EQ(failed.error(), Logic::NewCommandError("WindowEffect", "No pointer is available to drag the window."));
  EXPECT_FALSE(owners_.Drag.DragActive.load());

  // A failed read keeps its own code and message instead of becoming a WindowEffect error.
  const PreferencesRead unread = []() -> Task<Logic::Expected<WindowPreferences>> {
    co_return Logic::Fail("WorkerStopped", "Backend stopped.");
  };
  EXPECT_EQ(runtime_.BlockOn(HudDrag(owners_.Shell, owners_.Drag, "hud", unread)).error(),
            Logic::NewCommandError("WorkerStopped", "Backend stopped."));
}

}  // namespace
}  // namespace Desktop::HudWindow
