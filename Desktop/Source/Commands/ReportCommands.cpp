// ReportCommands: caller checks, queries and replies of the report,
// catalogue and HUD reads.

#include "Desktop/Source/Commands/ReportCommands.hpp"

#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Tracking/Source/Pages/Hud.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <utility>

namespace Desktop::ReportCommands {

namespace {

using Logic::Expected;
using Logic::Unexpected;

// Folds both outcomes of a query into the one reply. An error is rewrapped as Unexpected so that
// Answer gets the error itself, and a value goes through the RecordJson overload chosen by its
// type, so a new record type needs such an overload before it can be answered here.
template <class Record>
void AnswerRecord(Platform::Shell::CommandReply& reply, const Expected<Record>& record) {
  if (!record) return CommandFrame::Answer(reply, Unexpected(record.error()));
  CommandFrame::Answer(reply, Tracking::SnapshotJson::RecordJson(*record));
}

}  // namespace

Task<Expected<TrackingSnapshot>> WorkerTrackerQueries::ReadTracker() {
  // Read is wrapped in the CommandRequest variant first, because the worker takes every tracker
  // request through that one type.
  Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
  co_return co_await worker_.SendTrackingCommand(std::move(read));
}

Task<Expected<SavedSessionReport>> WorkerTrackerQueries::RequestSavedReport(std::string id) {
  co_return co_await worker_.RequestSavedReport(std::move(id));
}

Task<Expected<CatalogueReply>> WorkerTrackerQueries::RequestCatalogue() {
  co_return co_await worker_.RequestCatalogue();
}

// Services and strings are taken by value, so the coroutine's frame owns them across each
// suspension. The objects behind the pointers in services are not owned and must outlive the task.
Task<Expected<SavedSessionReport>> ReadSavedReport(ReportServices services, std::string label, std::string id) {
  // All three tests share one rejection and run before the worker is asked, so a refused call
  // costs no place in its queue. The length counts bytes, not characters: an id exactly at the
  // limit passes and one byte more is refused.
  if (!CommandFrame::IsAllowedLabel(CommandFrame::kMainAndReport, label) || id.empty() ||
      id.size() > kMaxSavedReportIdBytes) {
    co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCommandRejected, CommandFrame::kReportAccess.Rejection));
  }
  co_return co_await services.Tracker->RequestSavedReport(std::move(id));
}

Task<Expected<CatalogueReply>> ReadCatalogue(ReportServices services, std::string label) {
  const Expected<void> allowed = CommandFrame::CheckCaller(CommandFrame::kCatalogueAccess, label);
  if (!allowed) co_return Unexpected(allowed.error());
  // The catalogue is asked for first, so a failure here ends the call before the tracker is read
  // or the market is touched.
  Expected<CatalogueReply> catalogue = co_await services.Tracker->RequestCatalogue();
  // A failed catalogue and a good one for any other allowed window leave here alike. Only a good
  // catalogue for "main" goes on to the market step.
  if (!catalogue || label != "main") co_return catalogue;
  const Expected<TrackingSnapshot> snapshot = co_await services.Tracker->ReadTracker();
  // From "main" the answer needs both queries: if this read fails, the catalogue already received
  // is dropped and the caller gets the read's error.
  if (!snapshot) co_return Unexpected(snapshot.error());
  // The call returns nothing, so the market step adds nothing to the reply and has no error to
  // report through it.
  if (services.Market != nullptr) services.Market->ReadCatalogueMarket(snapshot->Config.Region);
  co_return std::move(*catalogue);
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Expected<HudSnapshot>> ReadHud(ReportServices services, std::string label) {
  const Expected<void> allowed = CommandFrame::CheckCaller(CommandFrame::kHudAccess, label);
  if (!allowed) co_return Unexpected(allowed.error());
  const Expected<TrackingSnapshot> snapshot = co_await services.Tracker->ReadTracker();
  if (!snapshot) co_return Unexpected(snapshot.error());
  // The HUD has no query of its own on the worker; its record is computed here from the full
  // tracker snapshot.
  co_return Tracking::Hud::BuildHudSnapshot(*snapshot);
}
#pragma GCC diagnostic pop

Task<void> HandleReadSavedReport(ReportServices services, Platform::Shell::CommandCall call) {
  const CommandFrame::CommandArguments arguments("read_saved_report", call.ArgumentsJson);
  auto id = arguments.Text("id");
  // A missing or unreadable id is rejected before any access check, with the argument failure's
  // own JSON instead of the CommandError that later failures give.
  if (!id) {
    call.Reply.Reject(CommandFrame::ArgumentFailureJson(id.error()));
    co_return;
  }
  const Expected<SavedSessionReport> report = co_await ReadSavedReport(services, call.Label, std::move(*id));
  AnswerRecord(call.Reply, report);
}

Task<void> HandleReadCatalogue(ReportServices services, Platform::Shell::CommandCall call) {
  const Expected<CatalogueReply> catalogue = co_await ReadCatalogue(services, call.Label);
  AnswerRecord(call.Reply, catalogue);
}

Task<void> HandleReadHud(ReportServices services, Platform::Shell::CommandCall call) {
  const Expected<HudSnapshot> hud = co_await ReadHud(services, call.Label);
  AnswerRecord(call.Reply, hud);
}

}  // namespace Desktop::ReportCommands
