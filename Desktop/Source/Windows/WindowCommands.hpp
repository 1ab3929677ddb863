#pragma once
// WindowCommands: `window_action`, the command through which a page drags,
// closes or minimises its own window and the main window opens the spot
// picker and the saved-session report; and ReportPlacement, the report
// window's logical height shared with the report's layout step. Thread:
// window_action runs as a task; every window operation runs in a closure on
// the main thread, the tracker is reached through its queue.
//
//   WindowActionServices services{&shell, &readiness, &report, &placements, read, saved_report};
//   auto done = co_await RunWindowAction(services, call.Label, "report", id);

#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/ReplyRecords.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Desktop::WindowCommands {

// The report window's logical height; 0 at start.
class ReportPlacement {
 public:
  Platform::PoisonMutex::PoisonMutex<double> Height{0.0};
};

inline constexpr std::string_view kActionUnavailable = "Window action unavailable.";
inline constexpr std::string_view kInvalidReportIdentity = "Invalid report identity.";
inline constexpr std::string_view kReportGeometryUnavailable = "Report geometry unavailable.";
inline constexpr size_t kMaxReportIdBytes = 80;

// Whether `label` may use `action` ("drag", "close", "minimize", "spots", "report").
bool IsActionAllowed(std::string_view action, std::string_view label);

// The report window's logical height for a saved session: 535, plus 60 for
// every block of 8 loot rows from the 17th to the 64th, 175 with buffs and
// 180 with rate points.
double ReportHeight(const Tracking::ReplyRecords::SavedSessionReport& report);

// Every byte of `text` as "%" and two upper-case hexadecimal digits.
std::string PercentEncodeEveryByte(std::string_view text);
// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank
// is "+", every other byte "%XX".
std::string FormUrlEncode(std::string_view text);

// The report page's address for a new window: "index.html?role=report&id="
// (every byte percent-encoded) "&presentation=" the number.
std::string ReportPageUrl(std::string_view id, uint64_t presentation);
// `current` with its whole query replaced by role, id and presentation, form-encoded.
std::string WithReportQuery(std::string_view current, std::string_view id, uint64_t presentation);

// How the two windows the command makes are created: hidden, their pages
// reveal them. The report's inner size is 534 x (height + 8), its parent "main".
Platform::Shell::WindowSettings SpotPickerSettings(bool always_on_top);
Platform::Shell::WindowSettings ReportWindowSettings(std::string_view id, uint64_t presentation, double height,
                                                     bool always_on_top);

using SnapshotRead =
    std::function<Platform::Runtime::Task<Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot>>()>;
using SavedReportRead =
    std::function<Platform::Runtime::Task<Logic::Expected<Tracking::ReplyRecords::SavedSessionReport>>(std::string)>;

// What the actions touch; every pointer outlives the task (shared services).
struct WindowActionServices {
  Platform::Shell::Shell* Shell = nullptr;
  WindowReadiness::ReadinessOwner* Readiness = nullptr;
  ReportPlacement* Report = nullptr;
  const WindowPlacement::PlacementSet* Placements = nullptr;
  SnapshotRead Read;              // The tracker's "Read".
  SavedReportRead SavedReport;    // The tracker's saved-session query.
};

// The action of `label`: "drag", "close", "minimize" on the calling window;
// "spots" opens the spot picker or shows and focuses the one there is;
// "report" opens the report window for the saved session `id`, or hides,
// forgets and re-navigates the one there is. Refused (CommandRejected
// "Window action unavailable.") for an unknown action or a window the action
// is not for. A failure leaves what was already done. Task.
Platform::Runtime::Task<Logic::Expected<void>> RunWindowAction(WindowActionServices services, std::string label,
                                                               std::string action, std::optional<std::string> id);

}  // namespace Desktop::WindowCommands
