// WindowFittingTests: zoom and physical size per monitor, and the layout table.

#include "Desktop/Source/Windows/WindowFitting.hpp"

#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace Desktop::WindowFitting {
namespace {

using Platform::Shell::Monitor;
using Platform::Shell::Size;

// Checks how a layout size becomes a zoom and a physical size on a given monitor, and that the
// same result reaches a window of the fake shell. Monitors get their full and work heights apart,
// because the zoom follows the full height and the work area only limits it. A border counts on
// both sides: main is 601 x 820 with border 4, so 609 x 828 outside.
Monitor MakeMonitor(uint32_t width, uint32_t height, uint32_t work_height, double scale) {
  Monitor monitor;
  monitor.FullSize = {width, height};
  monitor.WorkSize = {width, work_height};
  monitor.ScaleFactor = scale;
  return monitor;
}

struct FitCase {
  Monitor Screen;
  uint16_t UiScale;
  LayoutSize Layout;
  double Zoom;
  Size Physical;
};

TEST(WindowFittingTests, FitsThePageToTheMonitor) {
  const LayoutSize main = *PageLayout("main", 0);
  // Zoom is the monitor's logical height over 1440, times the UI scale: 1440 / 1.25 / 1440 = 0.8.
  // The outer size is rounded up before the monitor's scale applies: 609 * 0.8 = 487.2 becomes
  // 488, and 488 * 1.25 = 610.
  const FitCase cases[] = {
      {MakeMonitor(1920, 1080, 1040, 1.0), 100, main, 0.75, {457, 621}},
      {MakeMonitor(2560, 1440, 1392, 1.25), 100, main, 0.8, {610, 829}},
      {MakeMonitor(2560, 1440, 1400, 1.0), 100, main, 1.0, {609, 828}},
      {MakeMonitor(2560, 1440, 1440, 1.0), 100, main, 1.0, {609, 828}},
      {MakeMonitor(2560, 1440, 1400, 1.0), 150, main, 1.5, {914, 1242}},
      {MakeMonitor(1366, 768, 728, 1.0), 100, main, 768.0 / 1440.0, {325, 442}},
      {MakeMonitor(2560, 1440, 1400, 1.0), 100, HudLayout(false, false), 1.0, {502, 361}},
  };
  for (const FitCase& c : cases) {
    const WindowFit fit = ComputeWindowFit(c.UiScale, c.Layout.Width, c.Layout.Height, c.Layout.Border, c.Screen);
    // Ratios such as 768 / 1440 have no exact binary form, hence the tolerance.
    EXPECT_NEAR(fit.Zoom, c.Zoom, 1e-12) << c.Screen.FullSize.Width << "x" << c.Screen.FullSize.Height;
    EXPECT_EQ(fit.Physical, c.Physical) << c.Screen.FullSize.Width << "x" << c.Screen.FullSize.Height;
  }
}

TEST(WindowFittingTests, TinyWorkAreaKeepsAPositiveZoom) {
  // The outer height is 828, and the zoom stops at one pixel of it instead of reaching zero or
  // below.
  const WindowFit fit = ComputeWindowFit(100, 601, 820, 4, MakeMonitor(20, 1440, 10, 1.0));
  EXPECT_DOUBLE_EQ(fit.Zoom, 1.0 / 828.0);
  EXPECT_EQ(fit.Physical, (Size{1, 1}));
}

TEST(WindowFittingTests, LayoutTable) {
  EXPECT_EQ(*PageLayout("main", 0), (LayoutSize{601, 820, 4}));
  EXPECT_EQ(*PageLayout("spots", 0), (LayoutSize{601, 697, 4}));
  // The report's height follows its content but not below 535, which also replaces NaN.
  EXPECT_EQ(*PageLayout("report", 700), (LayoutSize{526, 700, 4}));
  EXPECT_EQ(*PageLayout("report", 100), (LayoutSize{526, 535, 4}));
  EXPECT_EQ(*PageLayout("report", std::nan("")), (LayoutSize{526, 535, 4}));
  EXPECT_FALSE(PageLayout("hud", 0).has_value());
  EXPECT_FALSE(PageLayout("companion", 0).has_value());
  EXPECT_EQ(HudLayout(true, false), (LayoutSize{602, 361, 0}));
  EXPECT_EQ(HudLayout(false, true), (LayoutSize{694, 421, 0}));
}

TEST(WindowFittingTests, FitResizesAndZoomsTheWindow) {
  Platform::FakeShell::FakeShell shell;
  ASSERT_TRUE(shell.CreateWindow({.Label = "main"}));
  auto zoom = FitWindowToMonitor(shell, "main", 100, 601, 820, 4, MakeMonitor(1920, 1080, 1040, 1.0));
  ASSERT_TRUE(zoom);
  EXPECT_EQ(*zoom, 0.75);
  EXPECT_EQ(shell.Windows["main"].Size, (Size{457, 621}));
  EXPECT_EQ(shell.Windows["main"].Zoom, 0.75);

  // Set only now, so that the failure hits the second fit; its text becomes the error's message.
  shell.FailNext = "The display went away.";
  auto failed = FitWindowToMonitor(shell, "main", 100, 601, 820, 4, MakeMonitor(1920, 1080, 1040, 1.0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Logic::NewCommandError("WindowEffect", "The display went away."));
}

}  // namespace
}  // namespace Desktop::WindowFitting
