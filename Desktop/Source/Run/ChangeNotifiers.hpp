#pragma once
// ChangeNotifiers: the callables the shared services are given to tell the
// pages of their changes: the activity log's new lines, the capture network
// owner's new status, and the market refresh owner's region statuses and
// catalogue revisions. Each holds a weak handle of the application and, for
// the two statuses, a copy of the activity log. Events are
// fire-and-forget: off the main thread they are posted to it, so no caller
// ever waits for a window; a failed emit or post is dropped.
// Thread: any (each notifier runs on the thread that made the change).

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Platform/Source/Shell.hpp"

#include <string>
#include <string_view>

namespace Desktop::ChangeNotifiers {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCaptureNetworkEvent = "capture-network";
inline constexpr std::string_view kActivityLogEvent = "activity-log";
inline constexpr std::string_view kTrackingErrorEvent = "tracking-error";
inline constexpr std::string_view kSpotsWindow = "spots";
inline constexpr std::string_view kMarketStatusEvent = "market-status";
inline constexpr std::string_view kCatalogueUpdatedEvent = "catalogue-updated";

// Sends `event` to the window `label` without waiting: at once on the main
// thread, else posted to it. A missing window or a stopped loop is dropped.
void EmitToWindow(Platform::Shell::Shell& shell, std::string_view label, std::string_view event,
                  std::string payload_json);
// The same to every window.
void EmitToAllWindows(Platform::Shell::Shell& shell, std::string_view event, std::string payload_json);

// What LogCaptureNetworkStatus reads of a status.
ActivityLog::CaptureNetworkStatus CaptureNetworkLines(const CaptureNetwork::CaptureNetworkSnapshot& snapshot);

// "activity-log" with the new entry to "main".
ActivityLog::ActivityNotifier EmitActivityLog(Services::WeakServices application);
// LogCaptureNetworkStatus, then "capture-network" with the status to "main".
CaptureNetwork::CaptureNetworkNotifier EmitCaptureNetwork(Services::WeakServices application, ActivityLog::ActivityLog log);
// LogMarketStatus, then "market-status" with the status to "main".
MarketRefresh::StatusNotifier EmitMarketStatus(Services::WeakServices application, ActivityLog::ActivityLog log);
// "catalogue-updated" with {"Region","Revision"} to "main", then "spots".
MarketRefresh::CatalogueNotifier EmitCatalogueUpdated(Services::WeakServices application);
// That payload.
std::string CatalogueUpdatedJson(std::string_view region, std::string_view revision);

// The music capture's events ("music-spectrum", "music-visualizer") to the
// window each names, from any thread.
MusicCapture::EventSink EmitMusicEvents(Services::WeakServices application);

}  // namespace Desktop::ChangeNotifiers
