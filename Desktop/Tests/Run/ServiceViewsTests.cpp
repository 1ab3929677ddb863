// ServiceViewsTests: the window code over the shared services as setup
// leaves them, on the fake shell: the first snapshot reaches the main window
// without any page asking and its preferences are applied, a published
// shortcut goes to the run's service, the main window's close request closes
// the application, and before setup only the HUD refuses to close.

#include "Desktop/Source/Run/ServiceViews.hpp"

#include "Desktop/Source/Run/DesktopPublisher.hpp"
#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Desktop/Source/Run/WindowEvents.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Desktop/Tests/Run/WindowServicesHarness.hpp"
#include "Frontend/Source/Pages.hpp"

#include <gtest/gtest.h>

namespace Desktop {
namespace {

using Platform::Shell::CloseAction;
using Platform::Shell::WindowEvent;
using Platform::Shell::WindowEventKind;

class ServiceViewsTest : public ::testing::Test {
 protected:
  ServiceViewsTest() { harness_.Fake.Monitors = {WindowOwnersHarness::FullHdMonitor()}; }

  // Serves the main thread until `condition` holds (at most 20 s).
  bool ServeUntil(const std::function<bool()>& condition) {
    return WindowServicesHarness::Eventually([&] {
      harness_.Fake.RunPosted();
      return condition();
    });
  }
  std::optional<Tracking::Config::WindowPreferences> Applied() {
    return harness_.Services->Get<WindowEffects::EffectOwner>()->State.Lock()->Value().Applied;
  }
  bool HasEvent(std::string_view label, std::string_view name) {
    for (const auto& event : harness_.Fake.Events)
      if (event.Label == label && event.Event == name) return true;
    return false;
  }

  SetupHarness::SetupHarness harness_;
};

TEST_F(ServiceViewsTest, SetupEndsWithTheFirstSnapshotAndItsPreferencesApplied) {
  ASSERT_TRUE(harness_.Run());
  EXPECT_TRUE(ServeUntil([&] { return HasEvent("main", "tracking-state") && Applied().has_value(); }));
  EXPECT_FALSE(HasEvent("", "tracking-error"));
  EXPECT_DOUBLE_EQ(harness_.Fake.Windows.at("main").Zoom, 0.75);  // Fitted to the monitor.
}

TEST_F(ServiceViewsTest, APublishedShortcutIsRegisteredWithTheRunsService) {
  ASSERT_TRUE(harness_.Run());
  ASSERT_TRUE(ServeUntil([&] { return Applied().has_value(); }));
  Tracking::Config::WindowPreferences preferences;
  preferences.Shortcut = "Ctrl+Alt+K";
  ASSERT_TRUE(DesktopPublisher::ApplyPublishedPreferences(*harness_.Services, preferences));
  EXPECT_EQ(harness_.Shortcuts.Registered,
            (std::set<Platform::GlobalShortcuts::Shortcut>{{.Ctrl = true, .Alt = true, .Key = "K"}}));
}

TEST_F(ServiceViewsTest, TheMainWindowsCloseRequestClosesTheApplication) {
  ASSERT_TRUE(harness_.Run());
  const auto close = ServiceViews::CloseServicesOf(*harness_.Services, *harness_.Inputs.Latch);
  ASSERT_TRUE(close.has_value());
  const auto outcome =
      WindowEvents::HandleWindowEvent(*close, WindowEvent{.Label = "main", .Kind = WindowEventKind::CloseRequested});
  EXPECT_EQ(outcome.Action, CloseAction::Prevent);
  EXPECT_TRUE(harness_.Inputs.Latch->IsSet());
  ASSERT_TRUE(outcome.CloseTask.has_value());
  EXPECT_TRUE(ServeUntil([&] { return outcome.CloseTask->IsFinished(); }));
  EXPECT_EQ(harness_.Fake.ExitCode, 0);
  EXPECT_TRUE(harness_.Fake.Windows.contains("main"));
}

TEST_F(ServiceViewsTest, BeforeSetupOnlyTheHudRefusesToClose) {
  const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  const auto config = DesktopRun::MakeShellConfig(harness_.Services, harness_.Inputs.Latch, context);
  auto request = [&](std::string label) {
    return config.WindowEvents(WindowEvent{.Label = std::move(label), .Kind = WindowEventKind::CloseRequested});
  };
  EXPECT_EQ(request("hud"), CloseAction::Prevent);
  EXPECT_EQ(request("spots"), CloseAction::Allow);
  EXPECT_FALSE(harness_.Inputs.Latch->IsSet());
}

}  // namespace
}  // namespace Desktop
