#pragma once
// WindowOwnersHarness: the window owners of the shared services over a fake
// shell, fake global shortcuts and a temporary folder for the placements, for
// the tests of the window effects and, with a tracking worker added, of the
// run's window code (WindowServicesHarness). The test thread stands for the
// main thread: it runs the closures posted to the fake shell. Test code only.

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowCommands.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Platform/Source/FakeShell.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Desktop::WindowOwnersHarness {

// A 1920 x 1080 monitor at scale 1 with a 40-pixel task bar.
inline Platform::Shell::Monitor FullHdMonitor() {
  return Platform::Shell::Monitor{.Name = "DP-1",
                                  .FullSize = {1920, 1080},
                                  .Origin = {0, 0},
                                  .WorkOrigin = {0, 0},
                                  .WorkSize = {1920, 1040},
                                  .ScaleFactor = 1.0};
}

class WindowOwners {
 public:
  WindowOwners() : placements_(WindowPlacement::EmptyPlacementSet(folder_.Path())) { Shell.Monitors = {FullHdMonitor()}; }

  const std::filesystem::path& Folder() const { return folder_.Path(); }

  WindowEffects::EffectServices Effects() {
    return {Shell, Shortcuts, EffectOwner, placements_, Readiness, Report, Companion, Drag, Music};
  }
  const WindowPlacement::PlacementSet& Placements() const { return placements_; }

  // A page window as the handshake leaves it: created, placed and revealed.
  void OpenPageWindow(const std::string& label) {
    Platform::Shell::WindowSettings settings;
    settings.Label = label;
    settings.Url = "dravel://localhost/index.html?role=" + label;
    settings.Visible = false;
    ASSERT_TRUE(Shell.CreateWindow(settings));
    if (placements_.Find(label)) {
      const auto layout = WindowFitting::PageLayout(label, 0.0);
      ASSERT_TRUE(WindowPlacement::PlaceWindow(Shell, placements_, label, 100, layout->Width, layout->Height));
    }
    ASSERT_TRUE(WindowReadiness::RecordPrepared(Readiness, label, settings.Url));
    auto locked = Readiness.Entries.Lock();
    ASSERT_TRUE(locked);
    ASSERT_TRUE(WindowReadiness::MarkWindowRevealed(locked->Value(), label, settings.Url));
  }

  Platform::FakeShell::FakeShell Shell;
  Platform::GlobalShortcuts::FakeGlobalShortcuts Shortcuts;
  WindowEffects::EffectOwner EffectOwner;
  WindowReadiness::ReadinessOwner Readiness;
  WindowCommands::ReportPlacement Report;
  CompanionWindow::CompanionOwner Companion;
  MusicCapture::MusicOwner Music;
  HudWindow::DragOwner Drag;
  CloseLatch::CloseLatch Latch;
  ActivityLog::ActivityLog Log{nullptr};

 protected:
  Platform::TestFolder::TestFolder folder_;
  WindowPlacement::PlacementSet placements_;
};

}  // namespace Desktop::WindowOwnersHarness
