// WindowEffectsTests: applying the window preferences to the open windows,
// restoring the overlays and re-applying after a display change, over the
// fake shell and fake global shortcuts.

#include "Desktop/Source/Windows/WindowEffects.hpp"

#include "Desktop/Tests/Windows/WindowOwnersHarness.hpp"

#include "Platform/Source/Shortcuts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace Desktop {
namespace {

using Logic::CommandError;
using Platform::GlobalShortcuts::Shortcut;
using Tracking::Config::WindowPreferences;
using WindowOwnersHarness::WindowOwners;

WindowPreferences WithShortcut(std::string shortcut) {
  WindowPreferences preferences;
  preferences.Shortcut = std::move(shortcut);
  return preferences;
}

// Leaves the mutex poisoned by throwing while its lock is held: `held` is destroyed during the
// unwinding, which marks the mutex. The guard needs a name, since an unnamed one would be released
// before the throw and the mutex would stay usable.
template <class T>
void Poison(Platform::PoisonMutex::PoisonMutex<T>& mutex) {
  try {
    auto held = mutex.Lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Applied() is the last record that went through in full, and Registered() the text of the
// shortcut in force. After a failure the two can disagree, so tests check them separately. Both
// copy the value while the lock is held.
class WindowEffectsTest : public ::testing::Test {
 protected:
  Logic::Expected<void> Apply(const WindowPreferences& preferences) {
    return WindowEffects::ApplyWindowPreferences(services_.Effects(), preferences);
  }
  std::optional<WindowPreferences> Applied() {
    auto locked = services_.EffectOwner.State.Lock();
    return locked->Value().Applied;
  }
  std::string Registered() {
    auto locked = services_.EffectOwner.State.Lock();
    return locked->Value().RegisteredShortcut;
  }
  Platform::FakeShell::FakeWindow& Window(const std::string& label) { return services_.Shell.Windows.at(label); }

  WindowOwners services_;
};

TEST(ParseSettingsShortcut, GivesTheServiceItsKeyNames) {
  EXPECT_EQ(*WindowEffects::ParseSettingsShortcut("Ctrl + Alt + K"),
            (Shortcut{.Ctrl = true, .Alt = true, .Key = "K"}));
  EXPECT_EQ(*WindowEffects::ParseSettingsShortcut("shift+4"), (Shortcut{.Shift = true, .Key = "4"}));
  EXPECT_EQ(*WindowEffects::ParseSettingsShortcut("Super+F9"), (Shortcut{.Super = true, .Key = "F9"}));
  EXPECT_EQ(*WindowEffects::ParseSettingsShortcut("Ctrl+Space"), (Shortcut{.Ctrl = true, .Key = "Space"}));
  // Splitting at "+" leaves nothing between the two plus signs, and the empty part is reported
  // with the whole text.
  EXPECT_EQ(WindowEffects::ParseSettingsShortcut("Ctrl++").error(),
            (CommandError{"WindowEffect", "Found empty token while parsing hotkey: Ctrl++"}));
}

// What the settings accept, the X11 service can register: no saved shortcut fails every later apply.
TEST(ParseSettingsShortcut, EveryNamedKeyHasAnAcceleratorAndNumLockIsRefused) {
  // Runs over the platform's own list, so a key added there without an accelerator fails here.
  for (const auto& key : Platform::Shortcuts::NamedKeys()) {
    const auto shortcut = WindowEffects::ParseSettingsShortcut("Ctrl+" + std::string(key.Name));
    ASSERT_TRUE(shortcut) << key.Name;
    EXPECT_TRUE(Platform::GlobalShortcuts::AcceleratorText(*shortcut)) << key.Name;
  }
  EXPECT_TRUE(WindowEffects::ParseSettingsShortcut("NumLock").error().Message.starts_with(
      "Couldn't recognize \"NumLock\" as a valid key for hotkey"));
}

TEST_F(WindowEffectsTest, FitsTheOpenPageWindowsAndSetsAlwaysOnTop) {
  for (const char* label : {"main", "spots", "report"}) services_.OpenPageWindow(label);
  services_.Report.Height.Lock()->Value() = 600.0;
  WindowPreferences preferences;
  preferences.AlwaysOnTop = true;
  ASSERT_TRUE(Apply(preferences));
  for (const char* label : {"main", "spots", "report"}) {
    EXPECT_TRUE(Window(label).AlwaysOnTop) << label;
    EXPECT_DOUBLE_EQ(Window(label).Zoom, 0.75) << label;
  }
  EXPECT_EQ(Window("main").Size, (Platform::Shell::Size{457, 621}));
  // The window is 8 taller than the stored report height: 600 becomes 608, and 608 x 0.75 is 456.
  EXPECT_EQ(Window("report").Size.Height, static_cast<uint32_t>(std::ceil(608 * 0.75)));
  // Only the main window is shown by the preferences (its document was revealed).
  EXPECT_TRUE(Window("main").Visible);
  EXPECT_FALSE(Window("spots").Visible);
  EXPECT_EQ(Applied(), preferences);
}

TEST_F(WindowEffectsTest, ASmallReportHeightIsLaidOutAtTheMinimum) {
  services_.OpenPageWindow("report");
  // NaN is neither below nor above the minimum in a comparison, so a plain "less than" test would
  // let it through. It has to end at 535 + 8 = 543, and 543 x 0.75 = 407.25 rounds up to 408.
  services_.Report.Height.Lock()->Value() = std::nan("");
  ASSERT_TRUE(Apply(WindowPreferences{}));
  EXPECT_EQ(Window("report").Size.Height, static_cast<uint32_t>(std::ceil(543 * 0.75)));
}

TEST_F(WindowEffectsTest, TheSameRecordTwiceTouchesNothing) {
  services_.OpenPageWindow("main");
  const WindowPreferences preferences = WithShortcut("Ctrl+Alt+K");
  ASSERT_TRUE(Apply(preferences));
  // Three traps for a second run: the flag set by hand would go back to the record's value, and
  // either armed failure would be used up by the first shell or shortcut call.
  Window("main").AlwaysOnTop = true;
  services_.Shell.FailNext = "Any window operation fails.";
  services_.Shortcuts.FailNext = "Any registration fails.";
  EXPECT_TRUE(Apply(preferences));
  EXPECT_TRUE(services_.Shell.FailNext.has_value());
  EXPECT_TRUE(services_.Shortcuts.FailNext.has_value());
  EXPECT_TRUE(Window("main").AlwaysOnTop);
  EXPECT_EQ(services_.Shortcuts.Registered, (std::set<Shortcut>{{.Ctrl = true, .Alt = true, .Key = "K"}}));
}

TEST_F(WindowEffectsTest, AChangeOfAPageOnlySettingStillRunsEveryStep) {
  services_.OpenPageWindow("main");
  WindowPreferences preferences = WithShortcut("Ctrl+K");
  ASSERT_TRUE(Apply(preferences));
  // Puts the zoom, the HUD's place and the drag flag out of step with the record, so that each one
  // shows whether its step ran again. The HUD window exists because the first apply made it.
  Window("main").Zoom = 2.0;
  Window("hud").Position = {7, 7};
  services_.Drag.DragActive = true;
  preferences.HudOpacity = 40;
  ASSERT_TRUE(Apply(preferences));
  EXPECT_DOUBLE_EQ(Window("main").Zoom, 0.75);
  // The HUD is presented again: placed anew, its drag ended.
  EXPECT_EQ(Window("hud").Position, (Platform::Shell::Position{-3, 347}));
  EXPECT_FALSE(services_.Drag.DragActive.load());
  EXPECT_EQ(services_.Shortcuts.Registered.size(), 1u);
  EXPECT_EQ(Applied(), preferences);
}

TEST_F(WindowEffectsTest, AnUnparsableShortcutKeepsTheOldOneAndTheAppliedRecord) {
  services_.OpenPageWindow("main");
  const WindowPreferences first = WithShortcut("Ctrl+K");
  ASSERT_TRUE(Apply(first));
  WindowPreferences second = WithShortcut("Ctrl+Nope");
  // The flag travels with the bad shortcut to show the order of steps: the shortcut is handled
  // first, so its failure stops the apply before a window is touched.
  second.AlwaysOnTop = true;
  const auto applied = Apply(second);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Code, "WindowEffect");
  EXPECT_TRUE(applied.error().Message.starts_with("Couldn't recognize \"Nope\" as a valid key for hotkey"));
  EXPECT_EQ(services_.Shortcuts.Registered, (std::set<Shortcut>{{.Ctrl = true, .Key = "K"}}));
  EXPECT_EQ(Registered(), "Ctrl+K");
  EXPECT_EQ(Applied(), first);
  EXPECT_FALSE(Window("main").AlwaysOnTop);
}

TEST_F(WindowEffectsTest, ClearingTheShortcutUnregistersIt) {
  ASSERT_TRUE(Apply(WithShortcut("Alt+F9")));
  // An empty text means no shortcut; it is not parsed as a hotkey, which would fail.
  ASSERT_TRUE(Apply(WithShortcut("")));
  EXPECT_TRUE(services_.Shortcuts.Registered.empty());
  EXPECT_EQ(Registered(), "");
}

TEST_F(WindowEffectsTest, ANewShortcutReplacesTheOldOne) {
  ASSERT_TRUE(Apply(WithShortcut("Alt+F9")));
  ASSERT_TRUE(Apply(WithShortcut("Ctrl+Shift+1")));
  EXPECT_EQ(services_.Shortcuts.Registered, (std::set<Shortcut>{{.Ctrl = true, .Shift = true, .Key = "1"}}));
  EXPECT_EQ(Registered(), "Ctrl+Shift+1");
}

TEST_F(WindowEffectsTest, AnotherSpellingOfTheSameKeysKeepsItsRegistration) {
  ASSERT_TRUE(Apply(WithShortcut("Ctrl+K")));
  // Both texts parse to the same keys. Registering the new and then unregistering the old, as for
  // a real change, would remove the one registration there is, so the keys stay untouched and just
  // the stored text follows the settings.
  ASSERT_TRUE(Apply(WithShortcut("ctrl + k")));
  EXPECT_EQ(services_.Shortcuts.Registered, (std::set<Shortcut>{{.Ctrl = true, .Key = "K"}}));
  EXPECT_EQ(Registered(), "ctrl + k");
}

TEST_F(WindowEffectsTest, ARefusedRegistrationChangesNothing) {
  services_.OpenPageWindow("main");
  // The refusal comes before the window steps, so the flag below stays off, and with no record
  // kept the next apply starts from the beginning.
  services_.Shortcuts.FailNext = "The shortcut is taken by another program.";
  WindowPreferences preferences = WithShortcut("Ctrl+K");
  preferences.AlwaysOnTop = true;
  EXPECT_EQ(Apply(preferences).error(), (CommandError{"WindowEffect", "The shortcut is taken by another program."}));
  EXPECT_FALSE(Window("main").AlwaysOnTop);
  EXPECT_EQ(Registered(), "");
  EXPECT_EQ(Applied(), std::nullopt);
}

TEST_F(WindowEffectsTest, AFailedUnregisterTakesTheNewShortcutBackOut) {
  ASSERT_TRUE(Apply(WithShortcut("Ctrl+K")));
  // Makes the second half of the change fail. Alt+K is registered first, unregistering Ctrl+K is
  // refused, and Alt+K is taken out again. The stored text stays "Ctrl+K", although the service
  // now holds no shortcut.
  services_.Shortcuts.Registered.clear();  // The old one is gone behind our back.
  EXPECT_EQ(Apply(WithShortcut("Alt+K")).error(), (CommandError{"WindowEffect", "The shortcut is not registered."}));
  EXPECT_TRUE(services_.Shortcuts.Registered.empty());
  EXPECT_EQ(Registered(), "Ctrl+K");
}

TEST_F(WindowEffectsTest, AFailingWindowStepKeepsTheOlderRecordAndRunsAgainNextTime) {
  services_.OpenPageWindow("main");
  const WindowPreferences first = WithShortcut("Ctrl+K");
  ASSERT_TRUE(Apply(first));
  WindowPreferences second = WithShortcut("Alt+K");
  second.AlwaysOnTop = true;
  // The shortcut change does not go through the shell, so this failure waits for the first window
  // step after it.
  services_.Shell.FailNext = "The window is gone.";
  EXPECT_EQ(Apply(second).error(), (CommandError{"WindowEffect", "The window is gone."}));
  EXPECT_EQ(Applied(), first);
  EXPECT_EQ(Registered(), "Alt+K");  // The shortcut change stays done.
  // Not skipped as a repeat, because the kept record is still `first`. The shortcut is already
  // Alt+K, and the window steps now run to the end.
  ASSERT_TRUE(Apply(second));
  EXPECT_TRUE(Window("main").AlwaysOnTop);
  EXPECT_EQ(Applied(), second);
}

TEST_F(WindowEffectsTest, PoisonedLocksGiveTheirSentences) {
  services_.OpenPageWindow("report");
  Poison(services_.Report.Height);
  EXPECT_EQ(Apply(WindowPreferences{}).error(), (CommandError{"WindowEffect", "Report geometry unavailable."}));
  // The report height is still poisoned too, yet the answer names the effect owner: Apply takes
  // that lock first. The restore meets the same poisoned lock but answers with the mutex's general
  // sentence.
  Poison(services_.EffectOwner.State);
  EXPECT_EQ(Apply(WindowPreferences{}).error(), (CommandError{"WindowEffect", "Window effect owner unavailable."}));
  EXPECT_EQ(WindowEffects::RestoreOverlayWindows(services_.Effects()).error(),
            (CommandError{"WindowEffect", "poisoned lock: another task failed inside"}));
}

TEST_F(WindowEffectsTest, RunApplyWindowPreferencesSendsTheResult) {
  auto [sender, receiver] = Platform::Channels::MakeOneShot<Logic::Expected<void>>();
  WindowEffects::RunApplyWindowPreferences(services_.Effects(), WithShortcut("Ctrl++"), std::move(sender));
  // TryReceive does not wait, so the result must have been sent by the time the call returned. A
  // failed apply is sent like a success, as the value.
  auto result = receiver.TryReceive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->error().Message, "Found empty token while parsing hotkey: Ctrl++");
}

TEST_F(WindowEffectsTest, TheHudIsReshownOnlyWhenTheAppliedRecordHasItOn) {
  services_.OpenPageWindow("hud");
  WindowPreferences off;
  // The HUD's page has already been revealed, so the switch in the applied record is what keeps it
  // hidden here.
  off.HudEnabled = false;
  ASSERT_TRUE(Apply(off));
  ASSERT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_FALSE(Window("hud").Visible);
  ASSERT_TRUE(Apply(WindowPreferences{}));
  ASSERT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_TRUE(Window("hud").Visible);
}

TEST_F(WindowEffectsTest, TheHudIsMadeWhenSwitchedOnAndOnlyHiddenWhenSwitchedOff) {
  WindowPreferences off;
  off.HudEnabled = false;
  // Switched off with no window there, nothing is made. Switched on, the window is made hidden,
  // and switching off again keeps it, unlike the companion, whose window is destroyed.
  ASSERT_TRUE(Apply(off));
  EXPECT_FALSE(services_.Shell.HasWindow("hud"));
  ASSERT_TRUE(Apply(WindowPreferences{}));
  ASSERT_TRUE(services_.Shell.HasWindow("hud"));
  EXPECT_FALSE(Window("hud").Visible);  // Shown once its page reveals it.
  ASSERT_TRUE(Apply(off));
  EXPECT_TRUE(services_.Shell.HasWindow("hud"));
}

TEST_F(WindowEffectsTest, TheRestoreRaisesTheHudOverAWindowThatCoveredIt) {
  services_.OpenPageWindow("main");
  services_.OpenPageWindow("hud");
  ASSERT_TRUE(Apply(WindowPreferences{}));
  // Focusing main puts it on top of the stack. The restore has to bring the HUD back above it and
  // leave the keyboard focus where it was.
  ASSERT_TRUE(services_.Shell.Focus("main"));  // Over the HUD, with the focus.
  ASSERT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_EQ(services_.Shell.Stacking.back(), "hud");
  EXPECT_EQ(services_.Shell.FocusedWindow, "main");
}

TEST_F(WindowEffectsTest, NothingAppliedAndNoOverlaysRestoresNothing) {
  services_.OpenPageWindow("main");
  EXPECT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_FALSE(Window("main").Visible);
}

TEST_F(WindowEffectsTest, RestoreOverlayPresentationLogsAFailureAndPausesWhileClosing) {
  services_.OpenPageWindow("hud");
  ASSERT_TRUE(Apply(WindowPreferences{}));
  services_.Shell.FailNext = "The display went away.";
  // With the latch set, the call returns before it reaches the shell: the armed failure is still
  // there and the log is empty. Once the latch is cleared, the same failure is met and ends up in
  // the log, since the function returns no result.
  services_.Latch.TrySet();
  WindowEffects::RestoreOverlayPresentation(services_.Effects(), services_.Latch, services_.Log);
  EXPECT_TRUE(services_.Log.SnapshotActivityLog().empty());
  EXPECT_TRUE(services_.Shell.FailNext.has_value());
  services_.Latch.Clear();
  WindowEffects::RestoreOverlayPresentation(services_.Effects(), services_.Latch, services_.Log);
  const auto lines = services_.Log.SnapshotActivityLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Level, "Error");
  EXPECT_EQ(lines[0].Message, "Overlay presentation could not be restored. The display went away.");
}

TEST_F(WindowEffectsTest, ReapplyRefitsEveryWindowWithTheAppliedRecord) {
  services_.OpenPageWindow("main");
  WindowPreferences applied = WithShortcut("Ctrl+K");
  applied.UiScale = 150;
  ASSERT_TRUE(Apply(applied));
  const double zoom_before = Window("main").Zoom;
  // A new scale factor alone has to change the zoom. The record is the same as the applied one, so
  // the re-apply must not stop where a plain repeated apply does.
  services_.Shell.Monitors[0].ScaleFactor = 1.25;
  auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
  // The default record passed here differs from the applied one, which shows that it serves as a
  // fallback and does not overwrite it.
  WindowEffects::ReapplyWindowPreferences(services_.Effects(), services_.Latch, WindowPreferences{}, std::move(sender));
  EXPECT_EQ(receiver.TryReceive(), true);
  EXPECT_EQ(Applied(), applied);  // The taken record, not the snapshot's.
  EXPECT_EQ(Registered(), "Ctrl+K");
  EXPECT_NE(Window("main").Zoom, zoom_before);
}

TEST_F(WindowEffectsTest, ReapplyWithNothingAppliedUsesTheSnapshotsRecord) {
  const WindowPreferences snapshot = WithShortcut("Alt+F9");
  auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
  // With no applied record to take, the snapshot's is applied in full and becomes the applied one.
  WindowEffects::ReapplyWindowPreferences(services_.Effects(), services_.Latch, snapshot, std::move(sender));
  EXPECT_EQ(receiver.TryReceive(), true);
  EXPECT_EQ(Applied(), snapshot);
}

TEST_F(WindowEffectsTest, AFailedReapplyTellsTheMainWindowAndAnswersNo) {
  services_.OpenPageWindow("main");
  ASSERT_TRUE(Apply(WindowPreferences{}));
  // The failure goes two ways: as an event with the error in JSON to the main window, and as a
  // plain false to whoever waits on the channel.
  services_.Shell.FailNext = "The window is gone.";
  auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
  WindowEffects::ReapplyWindowPreferences(services_.Effects(), services_.Latch, WindowPreferences{}, std::move(sender));
  EXPECT_EQ(receiver.TryReceive(), false);
  ASSERT_EQ(services_.Shell.Events.size(), 1u);
  EXPECT_EQ(services_.Shell.Events[0],
            (Platform::FakeShell::EmittedEvent{"main", "tracking-error",
                                               R"({"Code":"WindowEffect","Message":"The window is gone."})"}));
}

TEST_F(WindowEffectsTest, ReapplyWhileClosingAnswersNoAndTouchesNothing) {
  services_.OpenPageWindow("main");
  Window("main").Zoom = 2.0;
  // The answer is sent even when nothing is done, so a caller waiting on the channel is not left
  // hanging. The zoom of 2.0 would turn into 0.75 if a window step ran.
  services_.Latch.TrySet();
  auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
  WindowEffects::ReapplyWindowPreferences(services_.Effects(), services_.Latch, WindowPreferences{}, std::move(sender));
  EXPECT_EQ(receiver.TryReceive(), false);
  EXPECT_EQ(Applied(), std::nullopt);
  EXPECT_DOUBLE_EQ(Window("main").Zoom, 2.0);
}

}  // namespace
}  // namespace Desktop

namespace Desktop {
namespace {

using Tracking::Config::WindowPreferences;

// Covers the companion's part of the preferences; the state and the applied record are read side
// by side, because a failed step must leave both as they were.
class CompanionPreferencesTest : public ::testing::Test {
 protected:
  Logic::Expected<void> Apply(const WindowPreferences& preferences) {
    return WindowEffects::ApplyWindowPreferences(services_.Effects(), preferences);
  }
  CompanionWindow::CompanionState Companion() { return services_.Companion.State.Lock()->Value(); }
  std::optional<WindowPreferences> Applied() { return services_.EffectOwner.State.Lock()->Value().Applied; }
  WindowPreferences CompanionOn(uint16_t scale = 100) {
    WindowPreferences preferences;
    preferences.CompanionEnabled = true;
    preferences.CompanionScale = scale;
    return preferences;
  }
  // Serves the posted work first, because scenes reach the window through it. Other events are
  // passed over, and the whole list is then cleared, so a call returns just the scenes since the
  // one before.
  std::vector<std::string> Scenes() {
    services_.Shell.RunPosted();
    std::vector<std::string> scenes;
    for (const auto& event : services_.Shell.Events)
      if (event.Event == "CompanionPickup") scenes.push_back(event.Payload);
    services_.Shell.Events.clear();
    return scenes;
  }

  WindowOwnersHarness::WindowOwners services_;
};

TEST_F(CompanionPreferencesTest, AScaleOffItsStepsFailsAfterThePageWindowsWereUpdated) {
  for (const char* label : {"main", "spots", "report"}) services_.OpenPageWindow(label);
  // 52 lies in the range but off the 5% steps, 205 is above it and 45 below.
  for (uint16_t scale : {52, 205, 45}) {
    WindowPreferences preferences = CompanionOn(scale);
    preferences.AlwaysOnTop = true;
    const auto applied = Apply(preferences);
    ASSERT_FALSE(applied) << scale;
    EXPECT_EQ(applied.error().Code, "WindowEffect");
    EXPECT_EQ(applied.error().Message, "Companion scale must be 50–200% in steps of 5%.");
    for (const char* label : {"main", "spots", "report"}) EXPECT_TRUE(services_.Shell.Windows.at(label).AlwaysOnTop);
    EXPECT_FALSE(services_.Shell.HasWindow("companion"));
    // The refused scale does not reach the companion's state, and no record is kept, although the
    // page windows have already been changed. A later apply therefore runs every step again.
    EXPECT_EQ(Companion().Scale, 100);
    EXPECT_FALSE(Companion().Enabled);
    EXPECT_FALSE(Applied().has_value());
  }
}

TEST_F(CompanionPreferencesTest, SwitchingBuildsAndDestroysTheWindow) {
  ASSERT_TRUE(Apply(CompanionOn()));
  ASSERT_TRUE(services_.Shell.HasWindow("companion"));
  EXPECT_EQ(services_.Shell.Windows.at("companion").Url, "Companion.html?Generation=1");
  EXPECT_FALSE(services_.Shell.Windows.at("companion").Visible);
  // Switching off raises the generation as well, from 1 to 2, so the next window is built with 3.
  // An address left over from the first window can then no longer match.
  ASSERT_TRUE(Apply(WindowPreferences{}));
  EXPECT_FALSE(services_.Shell.HasWindow("companion"));
  ASSERT_TRUE(Apply(CompanionOn()));
  EXPECT_EQ(services_.Shell.Windows.at("companion").Url, "Companion.html?Generation=3");
  EXPECT_EQ(Companion().Generation, 3u);
}

TEST_F(CompanionPreferencesTest, AScaleChangeAfterTheSceneWasReadEmitsAnEmptyScene) {
  ASSERT_TRUE(Apply(CompanionOn()));
  // The sequence goes 0, 1, 2 and the two scale changes differ in what is sent. The page has not
  // read its scene at the first, so 150 just raises the number to 1. After the read, 60 raises it
  // to 2 and is sent as a scene without session or entries.
  ASSERT_TRUE(Apply(CompanionOn(150)));  // Not read yet: the sequence rises, nothing is sent.
  EXPECT_TRUE(Scenes().empty());
  EXPECT_EQ(Companion().EventId, 1u);
  ASSERT_TRUE(CompanionWindow::ReadCompanionScene(services_.Companion, services_.Shell, "companion", "1"));
  ASSERT_TRUE(Apply(CompanionOn(60)));
  const auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0], R"({"Enabled":true,"Generation":"1","EventId":"2","SessionId":"","Entries":[],"Scale":60})");
  EXPECT_TRUE(services_.Shell.HasWindow("companion"));  // The same window.
  EXPECT_EQ(Companion().Generation, 1u);
}

TEST_F(CompanionPreferencesTest, AFailedBuildLeavesNoWindow) {
  // Placing the companion needs the primary display. The state stays switched off after the
  // failure, so the later apply sees a switch to on and builds the window.
  services_.Shell.Monitors.clear();
  const auto applied = Apply(CompanionOn());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message, "Primary display unavailable.");
  EXPECT_FALSE(services_.Shell.HasWindow("companion"));
  EXPECT_FALSE(Companion().Enabled);
  EXPECT_FALSE(Applied().has_value());
  // The next publication tries again.
  services_.Shell.Monitors = {WindowOwnersHarness::FullHdMonitor()};
  ASSERT_TRUE(Apply(CompanionOn()));
  EXPECT_TRUE(services_.Shell.HasWindow("companion"));
}

TEST_F(CompanionPreferencesTest, TheRestoreReshowsACompanionWhoseDocumentIsCurrent) {
  ASSERT_TRUE(Apply(CompanionOn()));
  // Succeeds without showing anything: a page that has not read its scene yet is no failure.
  // Reading the scene under the current generation is what lets the next restore show the window.
  ASSERT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_FALSE(services_.Shell.Windows.at("companion").Visible);  // Its page has not read its scene.
  ASSERT_TRUE(CompanionWindow::ReadCompanionScene(services_.Companion, services_.Shell, "companion", "1"));
  ASSERT_TRUE(WindowEffects::RestoreOverlayWindows(services_.Effects()));
  EXPECT_TRUE(services_.Shell.Windows.at("companion").Visible);
  services_.Shell.Windows.at("companion").Visible = false;
  // The address now names generation 7 while the state holds 1. Unlike a page that has not read
  // its scene, a mismatch is an error, and the window stays hidden.
  services_.Shell.Windows.at("companion").Url = "Companion.html?Generation=7";
  const auto restored = WindowEffects::RestoreOverlayWindows(services_.Effects());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().Message, "Companion access rejected.");
  EXPECT_FALSE(services_.Shell.Windows.at("companion").Visible);
}

}  // namespace
}  // namespace Desktop
