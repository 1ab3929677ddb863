// DesktopPublisher: the publish steps over the shell and the shared services.

#include "Desktop/Source/Run/DesktopPublisher.hpp"

#include "Desktop/Source/Run/ChangeNotifiers.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"

namespace Desktop::DesktopPublisher {

// Turns what the tracking worker publishes into log lines, window changes and page events. Calls
// that need the services lock the weak handle first and do nothing without a shell; logging uses
// the target's own log and goes on regardless. Preferences travel furthest: they are posted to the
// main thread, applied there through the window effects, and a failure comes back to every window
// as an error event. State events share one text cache, which persists from one publish to the
// next.
ActivityLog::TrackerStatus TrackerStatusOf(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) {
  return ActivityLog::TrackerStatus{
      .Phase = snapshot.Phase,
      .SessionStorageError = snapshot.SessionStorageError,
      .PreferenceStorageError = snapshot.PreferenceStorageError,
      .CaptureDetail = snapshot.CaptureDetail,
  };
}

Logic::Expected<void> ApplyPublishedPreferences(Services::SharedServices& services,
                                                const Tracking::Config::WindowPreferences& preferences) {
  // The effects are available only when all the window services are registered; otherwise the
  // caller gets an error, not a silent skip.
  const auto effects = WindowEffects::EffectServicesOf(services);
  if (!effects) return Logic::Unexpected(Logic::WindowEffectError(std::string(WindowEffects::kEffectsUnavailable)));
  return WindowEffects::ApplyWindowPreferences(*effects, preferences);
}

void RunWindowPreferenceTask(Services::SharedServices& services, const Tracking::Config::WindowPreferences& preferences) {
  const Logic::Expected<void> applied = ApplyPublishedPreferences(services, preferences);
  if (!applied) {
    ChangeNotifiers::EmitToAllWindows(services.Shell(), ChangeNotifiers::kTrackingErrorEvent,
                                      Tracking::CommandErrorText::CommandErrorJson(applied.error()));
  }
}

void DesktopPublishTarget::PublishCompanionScene(const std::string& session_id) {
  const Services::ServicesHandle services = application_.lock();
  if (!services || !services->HasShell()) return;
  // The companion owner is optional here: when none is registered, this step is skipped and the
  // rest of the publish is unaffected.
  if (auto owner = services->Find<CompanionWindow::CompanionOwner>())
    CompanionWindow::PublishCompanionScene(*owner, services->Shell(), session_id);
}

void DesktopPublishTarget::LogTrackerStatus(const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) {
  log_.LogTrackerStatus(TrackerStatusOf(snapshot));
}

void DesktopPublishTarget::PostWindowPreferences(const Tracking::Config::WindowPreferences& preferences) {
  const Services::ServicesHandle services = application_.lock();
  if (!services || !services->HasShell()) return;
  // The task holds the weak handle: a task that outlives the services does nothing.
  auto apply = [application = application_, preferences] {
    // `preferences` is the task's own copy, as the publisher's may be gone by now, and `held`
    // keeps the services alive while it is applied.
    if (const Services::ServicesHandle held = application.lock()) RunWindowPreferenceTask(*held, preferences);
  };
  Logic::IgnoreError(services->Shell().PostToMain(std::move(apply)),
                     "the publisher never fails; a main thread that has stopped has no windows to set");
}

void DesktopPublishTarget::EmitTrackingState(std::string_view label,
                                             const Tracking::SnapshotRecords::TrackingSnapshot& snapshot) {
  const Services::ServicesHandle services = application_.lock();
  if (!services || !services->HasShell()) return;
  // The cache is used without a lock, so this and EmitHudState must stay on one thread. The shell
  // check comes first, so no text is built when there is nowhere to send it.
  ChangeNotifiers::EmitToWindow(services->Shell(), label, kTrackingStateEvent, texts_.RecordJson(snapshot));
}

void DesktopPublishTarget::EmitHudState(const Tracking::SnapshotRecords::HudSnapshot& hud) {
  const Services::ServicesHandle services = application_.lock();
  if (!services || !services->HasShell()) return;
  ChangeNotifiers::EmitToWindow(services->Shell(), kHudWindow, kHudStateEvent, texts_.RecordJson(hud));
}

}  // namespace Desktop::DesktopPublisher
