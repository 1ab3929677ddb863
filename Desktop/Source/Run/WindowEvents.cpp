// WindowEvents: moves, close requests and destroyed windows, by label.

#include "Desktop/Source/Run/WindowEvents.hpp"

#include "Desktop/Source/Windows/WindowPositions.hpp"

namespace Desktop::WindowEvents {

namespace {

using Platform::Shell::CloseAction;
using Platform::Shell::WindowEventKind;

// Routes window events by kind and then by label, and returns the close action together with any
// work that was started. HandleWindowEvent decides; MakeWindowEventHandler adapts it for the
// shell. Moves of the placed windows go to the position store, while the HUD's go through the
// delayed save, for which SendHudPositionTo supplies a sender to the tracking worker.
bool IsPlacedLabel(std::string_view label) { return label == "main" || label == "spots" || label == "report"; }

WindowEventOutcome HandleCloseRequest(const CloseSequence::CloseServices& services, std::string_view label) {
  // The main window's close is held back because the close sequence started here takes over; the
  // HUD's is refused outright.
  if (label == "main") return {CloseAction::Prevent, CloseSequence::BeginMainWindowClose(services)};
  if (label == "hud") return {CloseAction::Prevent, std::nullopt};
  return {CloseAction::Allow, std::nullopt};
}

Platform::Runtime::Task<Logic::Expected<void>> SendHudPosition(Tracking::Worker::TrackingWorker worker,
                                                               Tracking::Requests::SetHudPosition place) {
  Tracking::Requests::CommandRequest request = std::move(place);
  auto stored = co_await worker.SendTrackingCommand(std::move(request));
  // The reply's snapshot is dropped; the sender's caller learns only success or the error.
  if (!stored) co_return Logic::Unexpected(stored.error());
  co_return Logic::Expected<void>();
}

}  // namespace

HudWindow::HudPositionSender SendHudPositionTo(Tracking::Worker::TrackingWorker worker) {
  // Each send gets its own copy of the worker handle, so a running send does not depend on this
  // closure.
  return [worker](Tracking::Requests::SetHudPosition place) { return SendHudPosition(worker, std::move(place)); };
}

WindowEventOutcome HandleWindowEvent(const CloseSequence::CloseServices& services,
                                     const Platform::Shell::WindowEvent& event, const HudWindow::DragSaveServices* hud) {
  switch (event.Kind) {
    case WindowEventKind::Moved:
      if (IsPlacedLabel(event.Label))
        WindowPositions::RecordWindowMove(services.Shell, services.Runtime, services.Placements, event.Label,
                                          event.NewPosition);
      // Without drag services a HUD move falls through and nothing is saved.
      if (event.Label == HudWindow::kHudLabel && hud != nullptr)
        return {.HudSave = HudWindow::ScheduleHudPositionSave(*hud, event.NewPosition)};
      return {};
    case WindowEventKind::CloseRequested:
      return HandleCloseRequest(services, event.Label);
    case WindowEventKind::Destroyed:
      Logic::IgnoreError(WindowReadiness::ForgetWindowReadiness(services.Readiness, event.Label),
                         "the window is gone either way; its position is still flushed");
      // Runs for every destroyed label, even when forgetting the readiness failed.
      WindowPositions::FlushWindowPosition(services.Shell, services.Runtime, services.Placements, event.Label);
      return {};
    default:
      return {};
  }
}

Platform::Shell::WindowEventHandler MakeWindowEventHandler(CloseSequence::CloseServices services) {
  // Captures the bundle by value and passes on only the action; the rest of the outcome is
  // dropped.
  return [services](const Platform::Shell::WindowEvent& event) { return HandleWindowEvent(services, event).Action; };
}

}  // namespace Desktop::WindowEvents
