// CaptureAdapters: listing and probing through the worker.

#include "Desktop/Source/Capture/CaptureAdapters.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Capture/NpcapChecks.hpp"

namespace Desktop::CaptureAdapters {
namespace {

using Logic::Expected;
using Logic::Fail;
using Logic::Unexpected;
using Tracking::CaptureProtocol::AdaptersResult;
using Tracking::CaptureProtocol::CaptureResult;
using Tracking::CaptureProtocol::FailureResult;
using Tracking::CaptureProtocol::ListAdaptersCommand;
using Tracking::CaptureProtocol::ProbeAdapterCommand;
using Tracking::CaptureProtocol::ProbeResult;

using Logic::TrackingPhases::IsTracking;

// The worker's own Failure reply as an error.
Unexpected<Logic::CommandError> WorkerFailure(const FailureResult& failure) {
  return Unexpected(Logic::NewCommandError(failure.Code, failure.Detail));
}

// Sorts the answer into three cases: a request that failed keeps its own error, a Failure reply
// becomes an error with the worker's code and detail, and a reply of another type is reported as
// kCaptureReply.
Task<Expected<std::vector<Tracking::CaptureProtocol::CaptureAdapter>>> ListAdapters(
    std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient> client) {
  Expected<CaptureResult> answer = co_await CaptureWorkerClient::SubmitCaptureRequest(client, ListAdaptersCommand{});
  if (!answer) co_return Unexpected(std::move(answer).error());
  if (auto* listed = std::get_if<AdaptersResult>(&*answer)) co_return std::move(listed->Adapters);
  if (auto* failure = std::get_if<FailureResult>(&*answer)) co_return WorkerFailure(*failure);
  co_return Fail(ErrorCodes::kCaptureReply, "Unexpected adapter response.");
}

// Same handling as ListAdapters. A ProbeResult without an adapter still counts as success here;
// ProbeCaptureAdapters decides what that means.
Task<Expected<ProbeResult>> ProbeForAdapter(std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient> client,
                                            bool exit_lag) {
  Expected<CaptureResult> answer =
      co_await CaptureWorkerClient::SubmitCaptureRequest(client, ProbeAdapterCommand{exit_lag});
  if (!answer) co_return Unexpected(std::move(answer).error());
  if (auto* probe = std::get_if<ProbeResult>(&*answer)) co_return std::move(*probe);
  if (auto* failure = std::get_if<FailureResult>(&*answer)) co_return WorkerFailure(*failure);
  co_return Fail(ErrorCodes::kCaptureReply, "Unexpected adapter probe response.");
}

}  // namespace

// An empty list gives false, and so does a matching id whose adapter is down or loopback.
bool FindUsableAdapter(std::span<const Tracking::CaptureProtocol::CaptureAdapter> adapters, std::string_view id) {
  for (const auto& adapter : adapters)
    if (adapter.Id == id && adapter.Up && !adapter.Loopback) return true;
  return false;
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Expected<CaptureNetworkSnapshot>> RunCaptureAdapterOperation(OwnerHandle owner, Scan scan) {
  // The permit is a local of the coroutine, so it stays held across the awaits below until this
  // operation returns. A second caller is refused at once instead of waiting.
  auto permit = owner->OperationPermit().TryAcquire();
  if (!permit) co_return Fail(ErrorCodes::kCaptureBusy, "An adapter operation is already running.");
  if (owner->IsClosing()) co_return Fail(ErrorCodes::kCaptureStopped, "Application is closing.");
  // Only a probe can change the tracker's adapter, so only a probe asks for the phase first; a
  // listing may run while tracking does.
  if (scan == Scan::Probe) {
    Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
    auto tracker = co_await owner->Tracker()->SendTrackingCommand(std::move(read));
    if (!tracker) co_return Unexpected(std::move(tracker).error());
    if (IsTracking(tracker->Phase)) co_return Fail(ErrorCodes::kPauseRequired, "Pause before probing adapters.");
  }
  // Comes after the refusals, so a refused operation leaves the published status untouched. From
  // here an ordinary failure has to go through EndCaptureOperation.
  CaptureNetwork::BeginCaptureOperation(*owner, scan);
  co_await NpcapChecks::QueryNpcapService(owner);
  Expected<AdapterScan> result = co_await ProbeCaptureAdapters(owner, scan);
  if (!result) {
    // The message is read before the error is moved into the return value on the next line.
    CaptureNetwork::EndCaptureOperation(*owner, result.error().Message);
    co_return Unexpected(std::move(result).error());
  }
  // Busy stays as published: the close takes over from here.
  if (owner->IsClosing()) co_return Fail(ErrorCodes::kCaptureStopped, "Adapter operation cancelled during shutdown.");
  co_return CaptureNetwork::StoreCaptureAdapters(*owner, std::move(*result));
}
#pragma GCC diagnostic pop

// Each step returns its error at once, so a failure before the adapter change leaves the tracker's
// choice as it was.
Task<Expected<AdapterScan>> ProbeCaptureAdapters(OwnerHandle owner, Scan scan) {
  auto client = co_await CaptureNetwork::EnsureCaptureWorkerClient(owner);
  if (!client) co_return Unexpected(std::move(client).error());
  auto adapters = co_await ListAdapters(*client);
  if (!adapters) co_return Unexpected(std::move(adapters).error());
  auto selected = co_await owner->Tracker()->RequestSelectedAdapter();
  if (!selected) co_return Unexpected(std::move(selected).error());
  // Starts from the tracker's current choice, which stays in the result unless a probe replaces it
  // further down.
  AdapterScan result{std::move(*adapters), std::move(*selected), {}};
  result.Detail = std::string(result.Adapters.empty() ? kDetailNoAdapters : kDetailReady);
  // A listing ends here, with the detail chosen by whether the list is empty.
  if (scan == Scan::List) co_return result;

  auto exit_lag = co_await owner->Tracker()->RequestExitLag();
  if (!exit_lag) co_return Unexpected(std::move(exit_lag).error());
  auto probe = co_await ProbeForAdapter(*client, *exit_lag);
  if (!probe) co_return Unexpected(std::move(probe).error());
  result.Detail = std::move(probe->Detail);
  // Finding no adapter is not an error: the caller gets the list, the earlier choice and the
  // worker's own detail.
  if (!probe->Adapter) co_return result;
  // Checks the probe's answer against the list taken earlier in this same scan, so an id that is
  // missing from it, down or loopback never reaches the tracker.
  if (!FindUsableAdapter(result.Adapters, *probe->Adapter))
    co_return Fail(ErrorCodes::kCaptureProbe, "Probe selected an invalid or inactive adapter.");
  // Closing may have begun during the awaits above; this last look comes just before the one step
  // that changes the tracker.
  if (owner->IsClosing()) co_return Fail(ErrorCodes::kCaptureStopped, "Adapter operation cancelled during shutdown.");
  auto changed = co_await owner->Tracker()->RequestAdapterChange(*probe->Adapter);
  if (!changed) co_return Unexpected(std::move(changed).error());
  // Moved only after the tracker accepted the change, since the request above still reads the id.
  result.SelectedAdapter = std::move(probe->Adapter);
  co_return result;
}

}  // namespace Desktop::CaptureAdapters
