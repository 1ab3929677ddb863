// ChangeNotifiers: fire-and-forget events and the two notifiers.

#include "Desktop/Source/Run/ChangeNotifiers.hpp"

#include "Desktop/Source/Commands/CaptureCommands.hpp"
#include "Desktop/Source/Commands/MarketCommands.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <utility>

namespace Desktop::ChangeNotifiers {

// Carries changes in the shared services to the pages as JSON events. Each factory returns a
// callable that locks its weak handle, stops if the services or the shell are gone, and otherwise
// builds the payload and hands it to EmitToWindow. That function emits directly on the main thread
// and posts from any other, so the notifying thread goes on without waiting for a window. The two
// status notifiers also write to the activity log, before they look for a shell.
void EmitToWindow(Platform::Shell::Shell& shell, std::string_view label, std::string_view event,
                  std::string payload_json) {
  if (shell.OnMainThread()) {
    Logic::IgnoreError(shell.Emit(label, event, std::move(payload_json)), "events to windows are fire-and-forget");
    return;
  }
  // The views may point at text that is gone when the task runs, so label and event become owned
  // strings here. The shell is captured by reference and must outlive the posted task.
  auto emit = [&shell, label = std::string(label), event = std::string(event),
               payload = std::move(payload_json)]() mutable {
    // Moving the payload out of the capture is why the lambda is mutable; the task can deliver it
    // only once.
    Logic::IgnoreError(shell.Emit(label, event, std::move(payload)), "events to windows are fire-and-forget");
  };
  Logic::IgnoreError(shell.PostToMain(std::move(emit)), "events to windows are fire-and-forget");
}

void EmitToAllWindows(Platform::Shell::Shell& shell, std::string_view event, std::string payload_json) {
  if (shell.OnMainThread()) {
    Logic::IgnoreError(shell.EmitAll(event, std::move(payload_json)), "events to windows are fire-and-forget");
    return;
  }
  // As in EmitToWindow, the event name is copied because its view need not last until the main
  // thread runs the task.
  auto emit = [&shell, event = std::string(event), payload = std::move(payload_json)]() mutable {
    Logic::IgnoreError(shell.EmitAll(event, std::move(payload)), "events to windows are fire-and-forget");
  };
  Logic::IgnoreError(shell.PostToMain(std::move(emit)), "events to windows are fire-and-forget");
}

ActivityLog::CaptureNetworkStatus CaptureNetworkLines(const CaptureNetwork::CaptureNetworkSnapshot& snapshot) {
  return ActivityLog::CaptureNetworkStatus{
      .NpcapInstalled = snapshot.NpcapInstalled,
      .NpcapRunning = snapshot.NpcapRunning,
      .SignatureVersion = snapshot.SignatureVersion,
      .Detail = snapshot.Detail,
      .SelectedAdapter = snapshot.SelectedAdapter,
  };
}

ActivityLog::ActivityNotifier EmitActivityLog(Services::WeakServices application) {
  return [application = std::move(application)](const ActivityLog::ActivityEntry& entry) {
    // The locked handle keeps the services alive until this call returns, so the shell reference
    // taken from them stays usable throughout.
    const Services::ServicesHandle services = application.lock();
    if (!services || !services->HasShell()) return;
    EmitToWindow(services->Shell(), kMainWindow, kActivityLogEvent, ActivityLog::ActivityEntryJson(entry));
  };
}

CaptureNetwork::CaptureNetworkNotifier EmitCaptureNetwork(Services::WeakServices application, ActivityLog::ActivityLog log) {
  return [application = std::move(application), log = std::move(log)](
             const CaptureNetwork::CaptureNetworkSnapshot& snapshot) {
    // Logging comes before the lock because it needs only the captured log: the status lines are
    // written even when there is no shell to send the event to.
    log.LogCaptureNetworkStatus(CaptureNetworkLines(snapshot));
    const Services::ServicesHandle services = application.lock();
    if (!services || !services->HasShell()) return;
    EmitToWindow(services->Shell(), kMainWindow, kCaptureNetworkEvent,
                 CaptureCommands::CaptureNetworkJson(snapshot));
  };
}

MarketRefresh::StatusNotifier EmitMarketStatus(Services::WeakServices application, ActivityLog::ActivityLog log) {
  return [application = std::move(application), log = std::move(log)](const MarketRefresh::MarketStatus& status) {
    // Logged first for the same reason as the capture status: a missing shell costs the event, not
    // the log lines.
    log.LogMarketStatus(MarketRefresh::MarketStatusLinesOf(status));
    const Services::ServicesHandle services = application.lock();
    if (!services || !services->HasShell()) return;
    EmitToWindow(services->Shell(), kMainWindow, kMarketStatusEvent, MarketCommands::MarketStatusJson(status));
  };
}

std::string CatalogueUpdatedJson(std::string_view region, std::string_view revision) {
  std::string out;
  // The writer fills `out` by reference, so the object must be closed before the text is returned.
  // Region "EU" and revision "r7" become the two text fields of one object.
  Tracking::Json::Writer writer(out);
  writer.StartObject();
  Tracking::RecordFields::Text(writer, "Region", region);
  Tracking::RecordFields::Text(writer, "Revision", revision);
  writer.EndObject();
  return out;
}

MarketRefresh::CatalogueNotifier EmitCatalogueUpdated(Services::WeakServices application) {
  return [application = std::move(application)](const std::string& region, const std::string& revision) {
    const Services::ServicesHandle services = application.lock();
    if (!services || !services->HasShell()) return;
    const std::string payload = CatalogueUpdatedJson(region, revision);
    // Passed by copy, since the same payload is needed again for the second window. A failed emit
    // here is dropped and does not keep "spots" from being told.
    EmitToWindow(services->Shell(), kMainWindow, kCatalogueUpdatedEvent, payload);
    EmitToWindow(services->Shell(), kSpotsWindow, kCatalogueUpdatedEvent, payload);
  };
}

MusicCapture::EventSink EmitMusicEvents(Services::WeakServices application) {
  return [application = std::move(application)](std::string_view label, std::string_view event,
                                                std::string payload_json) {
    const Services::ServicesHandle services = application.lock();
    if (!services || !services->HasShell()) return;
    // Label and event may stay views: EmitToWindow either uses them before it returns or copies
    // them for the posted task.
    EmitToWindow(services->Shell(), label, event, std::move(payload_json));
  };
}

}  // namespace Desktop::ChangeNotifiers
