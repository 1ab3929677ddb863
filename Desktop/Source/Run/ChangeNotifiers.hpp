#pragma once
// ChangeNotifiers: the callables the shared services are given to tell the
// pages of their changes: the activity log's new lines and the capture
// network owner's new status. Each holds a weak handle of the application
// and, for the capture status, a copy of the activity log. Events are
// fire-and-forget: off the main thread they are posted to it, so no caller
// ever waits for a window; a failed emit or post is dropped.
// Thread: any (each notifier runs on the thread that made the change).

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Platform/Source/Shell.hpp"

#include <string>
#include <string_view>

namespace Desktop::ChangeNotifiers {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCaptureNetworkEvent = "capture-network";
inline constexpr std::string_view kActivityLogEvent = "activity-log";
inline constexpr std::string_view kTrackingErrorEvent = "tracking-error";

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

}  // namespace Desktop::ChangeNotifiers
