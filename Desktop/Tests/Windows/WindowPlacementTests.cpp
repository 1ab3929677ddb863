// WindowPlacementTests: clamping into the work area and placing on monitors.

#include "Desktop/Source/Windows/WindowPlacement.hpp"

#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

namespace Desktop::WindowPlacement {
namespace {

using Platform::FakeShell::FakeShell;
using Platform::Shell::Monitor;

// Checks where a window lands: first the pure clamping into a work area, then PlaceWindow, which
// picks a monitor, sizes the window for it and keeps the result in the placement state. Every
// monitor here has its top at 0 and loses 40 pixels of height to the task bar. Tests steer
// PlaceWindow by writing a saved position into the state or by changing the fake window behind its
// back.
Monitor MakeMonitor(int32_t x, uint32_t width, uint32_t height) {
  Monitor monitor;
  monitor.Origin = {x, 0};
  monitor.FullSize = {width, height};
  monitor.WorkOrigin = {x, 0};
  monitor.WorkSize = {width, height - 40};
  return monitor;
}

TEST(WindowPlacementTests, ClampIntoWorkArea) {
  const struct {
    std::optional<Position> Given;
    Position Expected;
  } cases[] = {
      {std::nullopt, {655, 106}},        // centred: (1920-609)/2, (1040-828)/2
      {Position{100, 50}, {100, 50}},    // inside
      {Position{1800, 50}, {1311, 50}},  // pulled left to fit
      {Position{-30, -5}, {0, 0}},       // before the work area
      {Position{100, 900}, {100, 212}},
  };
  // The largest allowed position is the work area less the window: 1920 - 609 = 1311 and 1040 -
  // 828 = 212. Centring halves these and drops the fraction, so 655.5 gives 655.
  for (const auto& c : cases) {
    EXPECT_EQ(ClampIntoWorkArea(c.Given, {0, 0}, {1920, 1040}, {609, 828}), c.Expected);
  }
  // Wider than the work area: at its left edge.
  EXPECT_EQ(ClampIntoWorkArea(Position{500, 0}, {0, 0}, {400, 300}, {609, 828}), (Position{0, 0}));
  // Centring an oversized window would give a negative offset, (400 - 609) / 2, so the work area's
  // origin is used.
  EXPECT_EQ(ClampIntoWorkArea(std::nullopt, {10, 20}, {400, 300}, {609, 828}), (Position{10, 20}));
}

class PlaceWindowTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second monitor starts where the first ends, so x alone decides which one a position
    // belongs to.
    shell.Monitors = {MakeMonitor(0, 1920, 1080), MakeMonitor(1920, 2560, 1440)};
    ASSERT_TRUE(shell.CreateWindow({.Label = "main"}));
  }
  FakeShell shell;
  PlacementSet placements = EmptyPlacementSet("/nowhere");
};

TEST_F(PlaceWindowTests, FirstPlacementCentresOnThePrimaryMonitor) {
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 100, 601, 820));
  EXPECT_EQ(shell.Windows["main"].Size, (Size{457, 621}));
  // At zoom 0.75 the window is 457 x 621, so it is centred at (1920 - 457) / 2 = 731 and (1040 -
  // 621) / 2 = 209.
  EXPECT_EQ(shell.Windows["main"].Position, (Position{731, 209}));
  auto state = placements.Find("main")->State.Lock();
  EXPECT_TRUE(state->Value().Placed);
  EXPECT_EQ(state->Value().Position, (Position{731, 209}));
  // Placing a window does not count as a move, so the revision stays at zero.
  EXPECT_EQ(state->Value().MoveRevision, 0u);
}

TEST_F(PlaceWindowTests, SavedPositionPicksItsMonitor) {
  // The lock is a temporary that ends with this statement, before PlaceWindow works on the same
  // state.
  placements.Find("main")->State.Lock()->Value().Position = Position{2000, 100};
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 100, 601, 820));
  // x = 2000 lies on the 1440-high monitor, where the zoom is 1, so the size is the full 609 x
  // 828.
  EXPECT_EQ(shell.Windows["main"].Size, (Size{609, 828}));
  EXPECT_EQ(shell.Windows["main"].Position, (Position{2000, 100}));
}

TEST_F(PlaceWindowTests, PositionOffEveryMonitorIsCentred) {
  placements.Find("main")->State.Lock()->Value().Position = Position{-5000, 100};
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 100, 601, 820));
  // A position on no monitor is dropped, not clamped: clamping would have given (0, 100).
  EXPECT_EQ(shell.Windows["main"].Position, (Position{731, 209}));
}

TEST_F(PlaceWindowTests, PlacedWindowStaysWhereItIsAndMinimisedIsLeftAlone) {
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 100, 601, 820));
  // Moves only the fake window; the state still holds (731, 209). The next call must therefore go
  // by the window's actual position once it is placed.
  shell.Windows["main"].Position = {40, 30};
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 100, 601, 820));
  EXPECT_EQ(shell.Windows["main"].Position, (Position{40, 30}));
  shell.Windows["main"].Minimized = true;
  // Windows parks minimised windows at this position. Taking it as real would count as off every
  // monitor and centre the window.
  shell.Windows["main"].Position = {-32000, -32000};
  ASSERT_TRUE(PlaceWindow(shell, placements, "main", 150, 601, 820));
  EXPECT_EQ(shell.Windows["main"].Position, (Position{-32000, -32000}));
}

TEST_F(PlaceWindowTests, Failures) {
  // The set has no entry for this label, and monitors still exist, so the error can only come from
  // the missing placement.
  EXPECT_EQ(PlaceWindow(shell, placements, "hud", 100, 502, 361).error(),
            Logic::NewCommandError("WindowEffect", "Window placement unavailable."));
  shell.Monitors.clear();
  EXPECT_EQ(PlaceWindow(shell, placements, "main", 100, 601, 820).error(),
            Logic::NewCommandError("WindowEffect", "No monitor available for the window."));
}

}  // namespace
}  // namespace Desktop::WindowPlacement
