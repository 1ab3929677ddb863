#pragma once
// WindowEvents: the window-event hook of the shell. It acts on three events:
// a move is recorded for the placed windows (for the HUD, saved after a
// drag), a destroyed window's readiness
// is forgotten and its position flushed, and a close request is decided by
// label: "main" never closes by itself (its close request begins the close
// of the application), "hud" refuses, every other window closes.
// Thread: main; it never waits.

#include "Desktop/Source/Run/CloseSequence.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Tracking/Source/Worker/Worker.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"

#include <optional>

namespace Desktop::WindowEvents {

struct WindowEventOutcome {
  Platform::Shell::CloseAction Action = Platform::Shell::CloseAction::Allow;
  // The close task, when this event began one.
  std::optional<Platform::Runtime::TaskHandle> CloseTask;
  // The HUD's delayed position save, when this move started one.
  std::optional<Platform::Runtime::TaskHandle> HudSave;
};

// `hud` saves the HUD's moves during a drag; without it they are ignored.
WindowEventOutcome HandleWindowEvent(const CloseSequence::CloseServices& services,
                                     const Platform::Shell::WindowEvent& event,
                                     const HudWindow::DragSaveServices* hud = nullptr);

// The HUD's place goes to the tracker as SetHudPosition; its snapshot is not needed.
HudWindow::HudPositionSender SendHudPositionTo(Tracking::Worker::TrackingWorker worker);

// The hook as the shell takes it.
Platform::Shell::WindowEventHandler MakeWindowEventHandler(CloseSequence::CloseServices services);

}  // namespace Desktop::WindowEvents
