// CloseSequence: the close task and its undo.

#include "Desktop/Source/Run/CloseSequence.hpp"

#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Desktop/Source/Windows/WindowPositions.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"

#include <memory>
#include <vector>

namespace Desktop::CloseSequence {

namespace {

using Platform::Runtime::Task;
using WindowPlacement::PlacementEntry;

// Writes every position that changed since it was last written; the failures
// go to the activity log and never stop the close.
Task<void> SaveWindowPositions(const CloseServices& services) {
  std::vector<std::shared_ptr<PlacementEntry>> entries;
  // Shared handles are collected before the blocking call, so the pool thread works on its own
  // list and never walks the placement map.
  for (const auto& [label, entry] : services.Placements.Entries) entries.push_back(entry);
  auto persist = [entries] {
    std::vector<Logic::CommandError> failures;
    for (const auto& entry : entries) {
      // A failure is collected instead of returned, so one position that cannot be written does
      // not stop the ones after it.
      if (auto saved = WindowPositions::PersistWindowPosition(*entry, std::nullopt); !saved)
        failures.push_back(std::move(saved).error());
    }
    return failures;
  };
  const std::vector<Logic::CommandError> failures = co_await services.Runtime.RunBlocking(std::move(persist));
  for (const Logic::CommandError& failure : failures) services.Log.LogActivityError(kPositionSaveContext, failure);
}

Task<void> StopMusicCapture(const CloseServices& services) {
  auto stop = [&music = services.Music] {
    Logic::IgnoreError(MusicCapture::SetMusicCapture(music, false), "the close goes on whatever music capture says");
  };
  co_await services.Runtime.RunBlocking(std::move(stop));
}

// The final save failed: what the close stopped runs again, except music
// capture, the companion and the capture worker, which stay off.
void AbandonClose(const CloseServices& services, Tracking::Worker::TrackingWorker& worker,
                  const Logic::CommandError& error) {
  // The gate and the owners are reopened before the latch is cleared. With the latch cleared
  // first, a new close could begin and have its own closing state undone by the remaining steps.
  worker.CancelApplicationClose();
  if (services.Market) {
    // The cancellation is reset before the scheduler starts, so that the new scheduler does not
    // meet an owner still marked as closing.
    services.Market->ResetMarketCancellation();
    MarketRefresh::StartMarketScheduler(services.Market, services.Log);
  }
  CaptureNetwork::ReopenCaptureOwner(*services.Capture);
  services.Latch.Clear();
  Logic::IgnoreError(services.Shell.EmitAll("tracking-error", Tracking::CommandErrorText::CommandErrorJson(error)),
                     "events to windows are fire-and-forget");
}

}  // namespace

Task<void> StopMarketRefresh(MarketRefresh::OwnerHandle owner) {
  // Closing is marked before the jobs are cancelled; in the other order a job could start after
  // the cancellation and escape it.
  owner->BeginClosing();
  owner->CancelRegionJobs();
  for (;;) {
    // Looked at before the first sleep, so an idle owner adds no delay. A job that ends after 50
    // ms is noticed at about 60 ms, on the fourth look.
    if (owner->IsIdle()) co_return;
    co_await Platform::Runtime::Sleep(kMarketIdlePoll);
  }
}

std::optional<Platform::Runtime::TaskHandle> BeginMainWindowClose(const CloseServices& services) {
  if (!services.Latch.TrySet()) return std::nullopt;
  Logic::IgnoreError(CompanionWindow::PresentCompanionWindow(services.Companion, services.Shell, false),
                     "the close goes on whether or not the companion closes");
  Tracking::Worker::TrackingWorker worker = services.Worker;
  // The gate is set here and not in the task, so it is already closing when this call returns,
  // however late the task runs.
  worker.BeginApplicationClose();
  return services.Runtime.Spawn(CloseApplication(services, std::move(worker)));
}

// Both parameters are taken by value so that they live in the coroutine's frame; the helpers hold
// `services` by reference across their own suspensions.
Task<void> CloseApplication(CloseServices services, Tracking::Worker::TrackingWorker worker) {
  co_await SaveWindowPositions(services);
  co_await StopMusicCapture(services);
  co_await CaptureNetwork::CloseCaptureNetwork(services.Capture);
  if (services.Market) co_await StopMarketRefresh(services.Market);
  Tracking::Requests::CommandRequest close = Tracking::Requests::Close{};
  // The final save is sent only after capture and the market refresh have stopped. Its result
  // alone decides between exit and AbandonClose; earlier save failures are just logged.
  auto saved = co_await worker.SendTrackingCommand(std::move(close));
  if (saved) {
    services.Shell.RequestExit(0);
    co_return;
  }
  AbandonClose(services, worker, saved.error());
}

}  // namespace Desktop::CloseSequence
