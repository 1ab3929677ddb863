// TrackerCommand: allow-lists, Configure preparation, coordination and the
// follow-up effects of tracking_command.

#include "Desktop/Source/Commands/TrackerCommand.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Platform/Source/Shortcuts.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <utility>
#include <variant>

namespace Desktop::TrackerCommand {

namespace {

using Logic::Expected;
using Logic::Unexpected;

// The shortcut check and the HUD placement of a Configure; not logged.
Task<Expected<void>> PrepareConfigure(TrackerWindowEffects& effects, Tracking::Requests::Configure& configure) {
  // This refers into the caller's request, which stays in RunTrackingCommand's frame while this
  // task is awaited.
  const std::string& shortcut = configure.Config.Window.Shortcut;
  // An empty shortcut is accepted and skips the parse. Otherwise the parse serves only as a test:
  // its result is dropped, and the text itself travels on in the request.
  if (!shortcut.empty()) {
    auto parsed = Platform::Shortcuts::ParseShortcut(shortcut);
    if (!parsed) co_return Unexpected(Logic::NewCommandErrorOwned(ErrorCodes::kInvalidShortcut, std::move(parsed.error())));
  }
  // The placement is written into the request in place, so the coordinator later receives the
  // captured offsets instead of the page's.
  co_return co_await effects.CaptureHudPlacement(configure.Config.Window);
}

// The desktop effects of settings the tracker saved; not logged.
Task<Expected<void>> ApplySavedSettings(TrackerWindowEffects& effects, const TrackingSnapshot& snapshot) {
  // The preferences come from the snapshot the tracker returned, not from the page's request, so
  // the windows follow what the tracker now holds.
  Tracking::Config::WindowPreferences window = snapshot.Config.Window;
  const EffectsOutcome outcome = co_await effects.ApplyWindowPreferences(std::move(window));
  // An unposted job passes its error on unchanged, while a failed effect gets its own code and a
  // lead sentence, so the page can tell that the settings themselves were kept.
  if (outcome.Result == EffectsResult::NotPosted) co_return Unexpected(outcome.Error);
  if (outcome.Result == EffectsResult::Failed) {
    std::string message = std::string(kEffectsFailedLead) + outcome.Error.Message;
    co_return Unexpected(Logic::NewCommandErrorOwned(ErrorCodes::kPreferencesSavedEffectsFailed, std::move(message)));
  }
  co_return Expected<void>();
}

}  // namespace

// "main" is checked against a list of refusals, the other two against lists of permissions. A
// newly added RequestKind is therefore open to "main" and closed to "spots" and "report" until the
// sets change. For example, SelectSpot passes from "main" and "spots" but not from "report", and
// an unlisted label such as "hud" may send nothing, not even Read.
bool IsRequestAllowed(std::string_view label, RequestKind kind) {
  if (label == "main") return !kRefusedToMain.Contains(kind);
  if (label == "spots") return kSpotsRequests.Contains(kind);
  if (label == "report") return kReportRequests.Contains(kind);
  return false;
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Expected<TrackingSnapshot>> RunTrackingCommand(TrackerCommandServices services, std::string label,
                                                    CommandRequest request) {
  // The kind and the two flags below are worked out now because the request is moved into the
  // coordinator later and can't be examined after that.
  const RequestKind kind = Tracking::Requests::KindOf(request);
  if (!IsRequestAllowed(label, kind)) {
    co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCommandRejected, kRejection));
  }
  // Both the window and the kind count: a Read from the picker leaves it open, and a SelectSpot
  // from "main" closes nothing.
  const bool close_spots_after =
      label == "spots" && (kind == RequestKind::SelectSpot || kind == RequestKind::SetAutoSpotDetection);
  const bool is_configure = kind == RequestKind::Configure;
  // get_if points into the request itself, so the preparation edits the very object that is sent
  // on. A failed preparation returns before the coordinator sees the request, and nothing is
  // saved.
  if (auto* configure = std::get_if<Tracking::Requests::Configure>(&request)) {
    const Expected<void> prepared = co_await PrepareConfigure(*services.Effects, *configure);
    if (!prepared) co_return Unexpected(prepared.error());
  }
  Expected<TrackingSnapshot> snapshot = co_await services.Coordinator->CoordinateTrackerRequest(std::move(request));
  if (!snapshot) {
    services.Log->LogActivityError(kFailureContext, snapshot.error());
    co_return snapshot;
  }
  // From here on the tracker has already carried out the request. An error from the effects or the
  // close replaces the snapshot in the reply but undoes nothing in the tracker.
  if (is_configure) {
    const Expected<void> applied = co_await ApplySavedSettings(*services.Effects, *snapshot);
    if (!applied) co_return Unexpected(applied.error());
  }
  // This point is reached only after the coordinator succeeded, so a failed choice leaves the
  // picker open for another try.
  if (close_spots_after) {
    const Expected<void> closed = co_await services.Effects->RequestWindowClose(label);
    if (!closed) co_return Unexpected(closed.error());
  }
  co_return snapshot;
}

Task<void> HandleTrackingCommand(TrackerCommandServices services, Platform::Shell::CommandCall call) {
  const CommandFrame::CommandArguments arguments("tracking_command", call.ArgumentsJson);
  auto request = arguments.Request("request");
  if (!request) {
    call.Reply.Reject(CommandFrame::ArgumentFailureJson(request.error()));
    co_return;
  }
  const Expected<TrackingSnapshot> snapshot =
      co_await RunTrackingCommand(services, call.Label, std::move(*request));
  if (!snapshot) {
    CommandFrame::Answer(call.Reply, Unexpected(snapshot.error()));
    co_return;
  }
  CommandFrame::Answer(call.Reply, Tracking::SnapshotJson::RecordJson(*snapshot));
}
#pragma GCC diagnostic pop

}  // namespace Desktop::TrackerCommand
