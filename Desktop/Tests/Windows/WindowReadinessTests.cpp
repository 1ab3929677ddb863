// WindowReadinessTests: the registry and its show rules against the fake shell.

#include "Desktop/Source/Windows/WindowReadiness.hpp"

#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

namespace Desktop::WindowReadiness {
namespace {

using Platform::FakeShell::FakeShell;

// Runs the readiness functions against a fake shell with three hidden windows, then inspects the
// fake's windows and the owner's entries. RecordPrepared stores a label with a document URL,
// MarkWindowRevealed flags that entry if the URL matches, and ShowWindowIfRevealed makes the
// window visible once the flagged URL is also the window's current one. The tests follow that
// order and stop between the steps to show that an earlier step alone leaves the window hidden.
// GoogleTest builds a new fixture for each test, so no entry or counter carries over.
class WindowReadinessTests : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : {"main", "hud", "companion"}) {
      // Windows start hidden, so a Visible flag found later comes from the call under test.
      ASSERT_TRUE(shell.CreateWindow({.Label = label, .Url = std::string("dravel://localhost/") + label, .Visible = false}));
    }
  }
  FakeShell shell;
  ReadinessOwner owner;
};

TEST_F(WindowReadinessTests, DocumentCheck) {
  EXPECT_TRUE(CheckWindowDocument(shell, "main", "dravel://localhost/main"));
  const auto stale = CheckWindowDocument(shell, "main", "dravel://localhost/other");
  EXPECT_EQ(stale.error(), Logic::NewCommandError("CommandRejected", "Window document is no longer current."));
  // The URL matches here, yet "companion" is refused with the same error as a stale document: the
  // label itself decides.
  const auto companion = CheckWindowDocument(shell, "companion", "dravel://localhost/companion");
  EXPECT_EQ(companion.error(), Logic::NewCommandError("CommandRejected", "Window document is no longer current."));
  shell.FailNext = "gone";
  // "x" would not match either, so getting "gone" shows that a shell failure is reported ahead of
  // the URL comparison.
  EXPECT_EQ(CheckWindowDocument(shell, "main", "x").error(), Logic::NewCommandError("WindowEffect", "gone"));
}

TEST_F(WindowReadinessTests, ShowsOnlyTheRevealedCurrentDocument) {
  // No entry: nothing happens, no error.
  ASSERT_TRUE(ShowWindowIfRevealed(shell, owner, "main"));
  EXPECT_FALSE(shell.Windows["main"].Visible);

  ASSERT_TRUE(RecordPrepared(owner, "main", "dravel://localhost/main"));
  ASSERT_TRUE(ShowWindowIfRevealed(shell, owner, "main"));
  EXPECT_FALSE(shell.Windows["main"].Visible);

  {
    // The block ends the guard's life before ShowWindowIfRevealed is handed the same owner below.
    auto locked = owner.Entries.Lock();
    // A URL other than the prepared one is refused like a missing entry, and the entry survives
    // for the correct call that follows.
    EXPECT_EQ(MarkWindowRevealed(locked->Value(), "main", "dravel://localhost/elsewhere").error(),
              Logic::NewCommandError("WindowEffect", "Window has not been prepared."));
    ASSERT_TRUE(MarkWindowRevealed(locked->Value(), "main", "dravel://localhost/main"));
  }
  // Navigated away: not shown until the new document is revealed.
  shell.Windows["main"].Url = "dravel://localhost/next";
  ASSERT_TRUE(ShowWindowIfRevealed(shell, owner, "main"));
  EXPECT_FALSE(shell.Windows["main"].Visible);
  // Going back to the revealed URL is enough; the earlier mark still counts without a second one.
  shell.Windows["main"].Url = "dravel://localhost/main";
  ASSERT_TRUE(ShowWindowIfRevealed(shell, owner, "main"));
  EXPECT_TRUE(shell.Windows["main"].Visible);
  EXPECT_FALSE(shell.Windows["main"].Focused);

  // Preparing again resets the reveal.
  ASSERT_TRUE(RecordPrepared(owner, "main", "dravel://localhost/main"));
  EXPECT_EQ(owner.Entries.Lock()->Value().at("main"), (ReadinessEntry{"dravel://localhost/main", false}));
}

TEST_F(WindowReadinessTests, HudIsShownAsAnOverlayWithoutFocus) {
  ASSERT_TRUE(RecordPrepared(owner, "hud", "dravel://localhost/hud"));
  // The temporary guard lives until the end of this statement, so the mark is made under the lock
  // and released before the next call.
  ASSERT_TRUE(MarkWindowRevealed(owner.Entries.Lock()->Value(), "hud", "dravel://localhost/hud"));
  ASSERT_TRUE(ShowWindowIfRevealed(shell, owner, "hud"));
  EXPECT_TRUE(shell.Windows["hud"].Visible);
  EXPECT_TRUE(shell.Windows["hud"].AlwaysOnTop);
  EXPECT_FALSE(shell.Windows["hud"].Focused);
}

TEST_F(WindowReadinessTests, AnOverlayIsRaisedOverWhatCoveredItWithoutTakingTheFocus) {
  // Gives "main" the focus first, so the last check can tell whether raising the overlay moved it.
  ASSERT_TRUE(shell.Focus("main"));
  ASSERT_TRUE(ShowOverlayWindow(shell, "hud"));
  ASSERT_TRUE(shell.Show("companion"));  // Another window goes over the HUD.
  ASSERT_EQ(shell.Stacking.back(), "companion");
  ASSERT_TRUE(ShowOverlayWindow(shell, "hud"));
  // The back of Stacking is the topmost window. The second call moves "hud" from below "companion"
  // to the end, and each label still appears once.
  EXPECT_EQ(shell.Stacking, (std::vector<std::string>{"main", "companion", "hud"}));
  EXPECT_EQ(shell.FocusedWindow, "main");
}

TEST_F(WindowReadinessTests, PresentationNumbersAreTakenOnceEach) {
  EXPECT_EQ(TakePresentationNumber(owner), 0u);
  EXPECT_EQ(TakePresentationNumber(owner), 1u);
  // The counter holds the next number to hand out: after 0 and 1 were taken it stands at 2.
  EXPECT_EQ(owner.Presentations.load(), 2u);
}

TEST_F(WindowReadinessTests, ForgetDropsTheEntryAndToleratesNone) {
  ASSERT_TRUE(ForgetWindowReadiness(owner, "spots"));
  // RecordPrepared gets no shell, so it cannot compare "u" with the window's real URL and accepts
  // it.
  ASSERT_TRUE(RecordPrepared(owner, "main", "u"));
  ASSERT_TRUE(ForgetWindowReadiness(owner, "main"));
  EXPECT_TRUE(owner.Entries.Lock()->Value().empty());
}

}  // namespace
}  // namespace Desktop::WindowReadiness
