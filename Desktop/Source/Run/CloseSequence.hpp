#pragma once
// CloseSequence: the close of the application once the main window was asked
// to close: save the window positions, stop music capture, the capture link
// and the market price refresh, then the tracker's final save (`Close`); the
// program exits with 0 when that save succeeds. When it fails, the close is
// abandoned: the gate, the refresh owner (with a new scheduler) and the
// capture owner are reopened, the latch is cleared and the error goes to
// every window as "tracking-error"; the main window stays open.
// Thread: BeginMainWindowClose on the main thread; CloseApplication is a task
// of the run time whose file work runs on the blocking pool.
//
//   if (auto task = BeginMainWindowClose(services)) { /* the one close task */ }

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <chrono>
#include <optional>
#include <string_view>

namespace Desktop::CloseSequence {

inline constexpr std::string_view kPositionSaveContext = "Could not save a window position.";
inline constexpr std::chrono::milliseconds kMarketIdlePoll{20};

// What the window-event hook and the close task use. Every member is a shared
// service that outlives the event loop.
struct CloseServices {
  Platform::Shell::Shell& Shell;
  Platform::Runtime::Runtime& Runtime;
  Tracking::Worker::TrackingWorker& Worker;  // The close task takes a copy.
  CaptureNetwork::OwnerHandle Capture;
  const WindowPlacement::PlacementSet& Placements;
  WindowReadiness::ReadinessOwner& Readiness;
  const ActivityLog::ActivityLog& Log;
  CompanionWindow::CompanionOwner& Companion;
  MusicCapture::MusicOwner& Music;
  CloseLatch::CloseLatch& Latch;
  MarketRefresh::OwnerHandle Market;  // None: the close has no market step.
};

// A close request of "main" (the caller refuses it): sets the latch, and when
// no close was under way switches the companion off, sets the tracker's gate
// to closing and starts CloseApplication, whose handle it returns. Returns
// nothing while a close is under way. Never waits. Main thread.
std::optional<Platform::Runtime::TaskHandle> BeginMainWindowClose(const CloseServices& services);

// The refresh owner's share of the close: no refresh or job starts, every
// running one is cancelled, and the close waits, looking every 20 ms, until
// no region is in an active phase and no job is counted.
Platform::Runtime::Task<void> StopMarketRefresh(MarketRefresh::OwnerHandle owner);

// The close task proper, with the tracker handle copied when the close began;
// runs its steps once and ends (with the exit request, or the close undone).
Platform::Runtime::Task<void> CloseApplication(CloseServices services, Tracking::Worker::TrackingWorker worker);

}  // namespace Desktop::CloseSequence
