// TrackerEffects: tracking_command's window side on the shell: the HUD's real
// place taken into a custom placement, the settings job's three outcomes and
// the spot picker's close request, each carried out on the main thread.

#include "Desktop/Source/Commands/TrackerEffects.hpp"

#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Desktop/Tests/Windows/FakeSaveClock.hpp"
#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"
#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

namespace Desktop::TrackerEffects {
namespace {

using Tracking::Config::WindowPreferences;

TEST(TrackerEffectsTests, LogicalOffsetsRoundHalvesAwayFromZeroAndSaturate) {
  struct Case {
    int32_t Position, Origin;
    double Scale;
    int32_t Expected;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The distance from the origin is divided by the scale: (2070 - 1920) / 2.0 = 75. Halves move
  // away from zero, so 3 / 2.0 = 1.5 gives 2 and -1.5 gives -2. The zero scale case expects 0
  // where a plain 0 / 0.0 would be NaN. In the last two the distance alone overflows int32_t, so
  // the answer must stop at the limit.
  for (const Case c : {Case{100, 0, 1.0, 100}, Case{2070, 1920, 2.0, 75}, Case{3, 0, 2.0, 2}, Case{-3, 0, 2.0, -2},
                       Case{0, 0, 0.0, 0}, Case{kMax, kMin, 0.5, kMax}, Case{kMin, kMax, 0.5, kMin}}) {
    EXPECT_EQ(LogicalOffset(c.Position, c.Origin, c.Scale), c.Expected) << c.Position << " " << c.Origin << " " << c.Scale;
  }
}

class TrackerEffectsTest : public ::testing::Test {
 protected:
  TrackerEffectsTest() {
    // The test's own thread stands in for the main thread, so work posted to it waits until Serve
    // calls RunPosted.
    shell_.MainThread = std::this_thread::get_id();
    shell_.Monitors = {WindowOwnersHarness::FullHdMonitor()};
    services_.SetShell(shell_);
    services_.SetShortcuts(shortcuts_);
    services_.Manage(effect_owner_);
    services_.Manage(std::make_shared<WindowReadiness::ReadinessOwner>());
    services_.Manage(std::make_shared<WindowCommands::ReportPlacement>());
    services_.Manage(drag_);
    services_.Manage(std::make_shared<CompanionWindow::CompanionOwner>());
    services_.Manage(std::make_shared<MusicCapture::MusicOwner>());
    services_.Manage(std::make_shared<WindowPlacement::PlacementSet>(WindowPlacement::EmptyPlacementSet(folder_.Path())));
  }

  // Runs `task` on the run time while this thread serves the main thread.
  template <class T>
  T Serve(Platform::Runtime::Task<T> task) {
    // The blocking wait needs its own thread: blocking here would leave the posted main-thread
    // work unrun and the task waiting for it forever. The lambda is mutable so that the task can
    // be moved out again.
    auto done = std::async(std::launch::async, [this, task = std::move(task)]() mutable {
      return services_.Runtime().BlockOn(std::move(task));
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) shell_.RunPosted();
    return done.get();
  }

  // Places the HUD on a second monitor at scale 2 whose work area starts 40 pixels below its
  // origin. For {2070, 141} the logical offsets are (2070 - 1920) / 2 = 75 and (141 - 40) / 2 =
  // 50.5; measuring from the monitor's origin instead would give 70.5 for the second.
  void OpenHud(Platform::Shell::Position at) {
    Logic::IgnoreError(shell_.CreateWindow({.Label = "hud"}), "a HUD left open by an earlier case is moved too");
    shell_.Windows["hud"].Position = at;
    shell_.Windows["hud"].Monitor = Platform::Shell::Monitor{
        .Name = "DP-2", .Origin = {1920, 0}, .WorkOrigin = {1920, 40}, .WorkSize = {2560, 1400}, .ScaleFactor = 2.0};
  }

  // Replaces the whole applied record, so every preference except the HUD position returns to its
  // default.
  void AppliedPlacement(std::string placement) {
    WindowPreferences applied;
    applied.HudPosition = std::move(placement);
    effect_owner_->State.Lock()->Value().Applied = applied;
  }

  // Members are destroyed in reverse order, so the folder, the fakes and the two shared owners are
  // declared before the services that use them, and the effects, which are built from the
  // services, come last.
  Platform::TestFolder::TestFolder folder_;
  Platform::FakeShell::FakeShell shell_;
  Platform::GlobalShortcuts::FakeGlobalShortcuts shortcuts_;
  // The fixture keeps its own pointer to this owner and to the drag owner, so tests can set up and
  // read the same state that the effects reach through the services.
  std::shared_ptr<WindowEffects::EffectOwner> effect_owner_ = std::make_shared<WindowEffects::EffectOwner>();
  std::shared_ptr<HudWindow::DragOwner> drag_ = std::make_shared<HudWindow::DragOwner>();
  Services::SharedServices services_;
  ShellTrackerEffects effects_{services_};
};

TEST_F(TrackerEffectsTest, ACustomPlacementTakesTheHudsRealPlace) {
  OpenHud({2070, 141});
  AppliedPlacement("custom");
  WindowPreferences window;
  window.HudPosition = "custom";
  window.HudX = 5;
  // The preferences are changed in place: the page's offset of 5 gives way to the measured one.
  // Serve returns only once the task is done, so the local outlives its use.
  ASSERT_TRUE(Serve(effects_.CaptureHudPlacement(window)));
  EXPECT_EQ(window.HudX, 75);
  EXPECT_EQ(window.HudY, 51);  // 50.5 rounds away from zero.
  EXPECT_EQ(window.HudMonitor, "DP-2");
  EXPECT_EQ(drag_->DragGeneration.load(), 1u);
}

TEST_F(TrackerEffectsTest, ThePagesOffsetsStayUnlessTheHudIsPlacedByHand) {
  struct Case {
    const char* Applied;
    const char* Requested;
    bool Hud;
  };
  // Each case breaks one condition for a capture: the applied placement, the requested placement,
  // or an open HUD. The call still succeeds, but leaves the offset at 5 and the drag generation at
  // 0.
  for (const Case c : {Case{"default", "custom", true}, Case{"custom", "default", true}, Case{"custom", "custom", false}}) {
    if (c.Hud) OpenHud({2070, 141});
    else Logic::IgnoreError(shell_.Destroy("hud"), "no HUD at all is what the case wants");
    AppliedPlacement(c.Applied);
    WindowPreferences window;
    window.HudPosition = c.Requested;
    window.HudX = 5;
    ASSERT_TRUE(Serve(effects_.CaptureHudPlacement(window)));
    EXPECT_EQ(window.HudX, 5) << c.Applied << " " << c.Requested;
    EXPECT_EQ(drag_->DragGeneration.load(), 0u);
  }
  // A drag under way counts as placing by hand.
  OpenHud({2070, 141});
  AppliedPlacement("default");
  drag_->DragActive = true;
  WindowPreferences window;
  window.HudPosition = "custom";
  ASSERT_TRUE(Serve(effects_.CaptureHudPlacement(window)));
  EXPECT_EQ(window.HudX, 75);
  // The capture also ends the drag it found under way.
  EXPECT_FALSE(drag_->DragActive.load());
}

TEST_F(TrackerEffectsTest, SavingTheSettingsDuringADragKeepsTheCapturedPlaceAndDropsTheDragsSave) {
  OpenHud({2070, 141});
  AppliedPlacement("custom");
  drag_->DragActive = true;
  WindowTesting::FakeSaveClock clock;
  int sent = 0;
  HudWindow::HudPositionSender send = [&sent](Tracking::Requests::SetHudPosition) -> Platform::Runtime::Task<Logic::Expected<void>> {
    ++sent;
    co_return Logic::Expected<void>();
  };
  const HudWindow::DragSaveServices saves{shell_, services_.Runtime(), *drag_, send, clock.Pace()};
  // The drag's own position would give 225 and 151 on this monitor, so the 75 and 51 expected
  // below can only come from the window's real place.
  auto pending = HudWindow::ScheduleHudPositionSave(saves, {2370, 341});
  ASSERT_TRUE(pending);
  // The save must already be waiting on the clock before the capture runs; otherwise the test
  // would not cover a save that is pending.
  clock.AwaitWaits(1);
  WindowPreferences window;
  window.HudPosition = "custom";
  ASSERT_TRUE(Serve(effects_.CaptureHudPlacement(window)));
  EXPECT_EQ(window.HudX, 75);
  EXPECT_EQ(window.HudY, 51);
  clock.SetNow(std::chrono::milliseconds(500));
  // Joining first makes the count final: zero then means the save was dropped, not that it has yet
  // to run.
  pending->BlockingJoin();
  EXPECT_EQ(sent, 0);
}

TEST_F(TrackerEffectsTest, TheSettingsJobReportsEachOutcome) {
  using TrackerCommand::EffectsResult;
  EXPECT_EQ(Serve(effects_.ApplyWindowPreferences({})).Result, EffectsResult::Applied);
  WindowPreferences shortcut;
  shortcut.Shortcut = "Ctrl + Alt + K";
  shortcuts_.FailNext = "The shortcut is taken.";
  const auto failed = Serve(effects_.ApplyWindowPreferences(shortcut));
  EXPECT_EQ(failed.Result, EffectsResult::Failed);
  EXPECT_EQ(failed.Error.Message, "The shortcut is taken.");
  // With the shell stopped, the same preferences report NotPosted instead of Failed, so a caller
  // can tell work that never reached the main thread from work that ran and was refused.
  shell_.Stopped = true;
  EXPECT_EQ(Serve(effects_.ApplyWindowPreferences(shortcut)).Result, EffectsResult::NotPosted);
}

TEST_F(TrackerEffectsTest, TheSpotPickerIsAskedToClose) {
  Logic::IgnoreError(shell_.CreateWindow({.Label = "spots"}), "a new fake shell has no spot picker yet");
  ASSERT_TRUE(Serve(effects_.RequestWindowClose("spots")));
  EXPECT_EQ(shell_.Windows["spots"].CloseRequests, 1);
  // No window labelled "report" was created, so the request comes back as an error instead of
  // passing silently.
  const auto missing = Serve(effects_.RequestWindowClose("report"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code, "WindowEffect");
}

}  // namespace
}  // namespace Desktop::TrackerEffects
