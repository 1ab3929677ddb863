// ServiceViews: the bundles, from the registry.

#include "Desktop/Source/Run/ServiceViews.hpp"

#include "Desktop/Source/Run/WindowEvents.hpp"

namespace Desktop::ServiceViews {

// Gathers services from the shared registry into the bundles that the close sequence, the startup
// tasks and the HUD window take. Each function looks up its parts, returns nothing when a required
// one is absent, and otherwise fills the bundle, so a caller gets a bundle with its required parts
// or none. The lookups are made anew on every call, so a call that came too early can succeed
// later.
std::optional<CloseSequence::CloseServices> CloseServicesOf(Services::SharedServices& services,
                                                            CloseLatch::CloseLatch& latch) {
  const auto worker = services.Find<Tracking::Worker::TrackingWorker>();
  const auto capture = services.Find<CaptureNetwork::CaptureNetworkOwner>();
  const auto placements = services.Find<WindowPlacement::PlacementSet>();
  const auto readiness = services.Find<WindowReadiness::ReadinessOwner>();
  const auto log = services.Find<ActivityLog::ActivityLog>();
  const auto companion = services.Find<CompanionWindow::CompanionOwner>();
  const auto music = services.Find<MusicCapture::MusicOwner>();
  if (!services.HasShell() || !worker || !capture || !placements || !readiness || !log || !companion || !music)
    return std::nullopt;
  // RefreshOwner is looked up here without a check, so its absence does not hold back the close
  // bundle, unlike the seven services tested above.
  return CloseSequence::CloseServices{services.Shell(), services.Runtime(), *worker,   capture, *placements,
                                      *readiness,       *log,               *companion, *music,  latch,
                                      services.Find<MarketRefresh::RefreshOwner>()};
}

std::optional<StartupTasks::KeeperServices> KeeperServicesOf(Services::SharedServices& services,
                                                             CloseLatch::CloseLatch& latch) {
  const auto worker = services.Find<Tracking::Worker::TrackingWorker>();
  const auto log = services.Find<ActivityLog::ActivityLog>();
  // This is itself a bundle with its own conditions, and when it cannot be built the keeper gets
  // nothing either.
  auto effects = WindowEffects::EffectServicesOf(services);
  if (!worker || !log || !effects) return std::nullopt;
  return StartupTasks::KeeperServices{services.Shell(), *worker, latch, *log, *effects};
}

std::optional<StartupTasks::ShortcutServices> ShortcutServicesOf(Services::SharedServices& services) {
  // Left non-const so that the move into the bundle below can really move; from a const object it
  // would fall back to a copy.
  auto capture = services.Find<CaptureNetwork::CaptureNetworkOwner>();
  if (!services.HasShell() || !capture) return std::nullopt;
  return StartupTasks::ShortcutServices{services.Shell(), services.Runtime(), std::move(capture)};
}

std::optional<HudWindow::DragSaveServices> DragSaveServicesOf(Services::SharedServices& services) {
  const auto worker = services.Find<Tracking::Worker::TrackingWorker>();
  const auto drag = services.Find<HudWindow::DragOwner>();
  if (!services.HasShell() || !worker || !drag) return std::nullopt;
  // The worker does not enter this bundle itself; it only serves to build the sender for the HUD
  // position, which is why it is still required above.
  return HudWindow::DragSaveServices{services.Shell(), services.Runtime(), *drag,
                                     WindowEvents::SendHudPositionTo(*worker), HudWindow::HudSaveDelay()};
}

}  // namespace Desktop::ServiceViews
