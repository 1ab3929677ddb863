// WindowCommandsTests: the window actions and their window rules, against the
// fake shell.

#include "Desktop/Source/Windows/WindowCommands.hpp"

#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

namespace Desktop::WindowCommands {
namespace {

TEST(WindowCommandsTests, ActionsReachTheCallingWindow) {
  Platform::FakeShell::FakeShell shell;
  for (const char* label : {"main", "hud", "companion", "spots"}) ASSERT_TRUE(shell.CreateWindow({.Label = label}));
  ASSERT_TRUE(RunWindowAction(shell, "main", "drag", std::nullopt));
  ASSERT_TRUE(RunWindowAction(shell, "spots", "drag", std::string("ignored")));
  ASSERT_TRUE(RunWindowAction(shell, "main", "minimize", std::nullopt));
  ASSERT_TRUE(RunWindowAction(shell, "companion", "close", std::nullopt));
  EXPECT_EQ(shell.Windows["main"].Drags, 1);
  EXPECT_EQ(shell.Windows["spots"].Drags, 1);
  EXPECT_TRUE(shell.Windows["main"].Minimized);
  EXPECT_EQ(shell.Windows["companion"].CloseRequests, 1);
}

TEST(WindowCommandsTests, RefusedActions) {
  Platform::FakeShell::FakeShell shell;
  for (const char* label : {"main", "hud", "spots"}) ASSERT_TRUE(shell.CreateWindow({.Label = label}));
  const Logic::CommandError refused = Logic::NewCommandError("CommandRejected", "Window action unavailable.");
  const struct {
    const char* Label;
    const char* Action;
  } cases[] = {{"hud", "drag"}, {"hud", "close"}, {"main", "Minimize"}, {"spots", "minimize"},
               {"spots", "report"}, {"main", "resize"}};
  for (const auto& c : cases) {
    auto result = RunWindowAction(shell, c.Label, c.Action, std::nullopt);
    ASSERT_FALSE(result) << c.Label << " " << c.Action;
    EXPECT_EQ(result.error(), refused);
  }
  EXPECT_EQ(shell.Windows["hud"].Drags, 0);
  shell.FailNext = "No pointer is available to drag the window.";
  EXPECT_EQ(RunWindowAction(shell, "main", "drag", std::nullopt).error(),
            Logic::NewCommandError("WindowEffect", "No pointer is available to drag the window."));
}

TEST(WindowCommandsTests, AlwaysOnTopAndFocusReachTheFakeWindow) {
  Platform::FakeShell::FakeShell shell;
  ASSERT_TRUE(shell.CreateWindow({.Label = "main"}));
  ASSERT_TRUE(shell.SetAlwaysOnTop("main", true));
  ASSERT_TRUE(shell.SetFocusable("main", false));
  ASSERT_TRUE(shell.SetIgnoreCursorEvents("main", true));
  EXPECT_TRUE(shell.Windows["main"].AlwaysOnTop);
  EXPECT_FALSE(shell.Windows["main"].Focusable);
  EXPECT_TRUE(shell.Windows["main"].IgnoresCursor);
}

}  // namespace
}  // namespace Desktop::WindowCommands
