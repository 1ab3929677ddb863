// CaptureRuns: user starts, recovery restarts and the run watcher.

#include "Desktop/Source/Capture/CaptureRuns.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"

#include <initializer_list>

namespace Desktop::CaptureRuns {
namespace {

using CaptureWorkerClient::SubmitCaptureRequest;
using Logic::CommandError;
using Logic::Expected;
using Logic::Fail;
using Logic::Unexpected;
using Tracking::CaptureProtocol::AcknowledgedResult;
using Tracking::CaptureProtocol::CaptureResult;
using Tracking::CaptureProtocol::FailureResult;
using Tracking::CaptureProtocol::ReadSignatureCommand;
using Tracking::CaptureProtocol::SignatureResult;
using Tracking::CaptureProtocol::StartCommand;
using ClientHandle = std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient>;

bool CodeIsOneOf(const CommandError& error, std::initializer_list<std::string_view> codes) {
  for (std::string_view code : codes)
    if (error.Code == code) return true;
  return false;
}

Unexpected<CommandError> Cancelled() { return Fail(ErrorCodes::kCaptureCancelled, "Capture startup was cancelled."); }

// A failure reported by the worker keeps its own code and text. An answer of any other kind
// becomes kCaptureReply, which StartCaptureRun treats as permanent.
Task<Expected<void>> ReadSignature(OwnerHandle owner, ClientHandle client) {
  Expected<CaptureResult> answer = co_await SubmitCaptureRequest(client, ReadSignatureCommand{});
  if (!answer) co_return Unexpected(std::move(answer).error());
  if (auto* signature = std::get_if<SignatureResult>(&*answer)) {
    // Stored before the caller checks admission again, so the version is kept even when the run
    // has been cancelled meanwhile.
    CaptureNetwork::SetCaptureSignatureVersion(*owner, signature->Version);
    co_return Expected<void>{};
  }
  if (auto* failure = std::get_if<FailureResult>(&*answer))
    co_return Unexpected(Logic::NewCommandError(failure->Code, failure->Detail));
  co_return Fail(ErrorCodes::kCaptureReply, "Signature validation returned an invalid response.");
}

// Steps after the run was issued; every failure is revoked by the caller.
Task<Expected<void>> StartIssuedRun(OwnerHandle owner, std::string run_id) {
  auto adapter = co_await owner->Tracker()->RequestSelectedAdapter();
  if (!adapter) co_return Unexpected(std::move(adapter).error());
  // The outer value says whether the question was answered, the inner one whether an adapter is
  // chosen. No choice ends the start before a worker is launched.
  if (!*adapter) co_return Fail(ErrorCodes::kCaptureAdapter, "Select a network adapter in Settings.");
  auto client = co_await CaptureNetwork::EnsureCaptureWorkerClient(owner);
  if (!client) co_return Unexpected(std::move(client).error());
  // The run can lose its admission during any wait, so it is checked again before the worker is
  // asked for anything.
  if (!owner->Tracker()->IsCaptureRunAdmitted(run_id)) co_return Cancelled();
  Expected<void> signature = co_await ReadSignature(owner, *client);
  if (!signature) co_return signature;
  // A run revoked later, during the exit-lag read or the Start itself, is noticed by the watcher
  // once the worker has acknowledged, because the watcher checks before its first sleep.
  if (!owner->Tracker()->IsCaptureRunAdmitted(run_id)) co_return Cancelled();
  auto exit_lag = co_await owner->Tracker()->RequestExitLag();
  if (!exit_lag) co_return Unexpected(std::move(exit_lag).error());

  StartCommand start{run_id, **adapter, *exit_lag};
  Expected<CaptureResult> answer = co_await SubmitCaptureRequest(*client, std::move(start));
  if (!answer) co_return Unexpected(std::move(answer).error());
  if (std::holds_alternative<AcknowledgedResult>(*answer)) {
    SpawnCaptureRunWatcher(owner, run_id, *client);
    co_return Expected<void>{};
  }
  if (auto* failure = std::get_if<FailureResult>(&*answer)) {
    CommandError refused = Logic::NewCommandError(failure->Code, failure->Detail);
    // Revoked here because only this place knows the worker's Permanent flag. StartCaptureRun then
    // finds the run no longer admitted and skips its own revocation, which would judge by the
    // error code instead.
    owner->Tracker()->RevokeCaptureRun(run_id, refused, failure->Permanent);
    co_return Unexpected(std::move(refused));
  }
  co_return Fail(ErrorCodes::kCaptureReply, "Capture startup returned an invalid response.");
}

// A newer run also makes this false, because the id is compared with the one currently admitted.
bool RunIsWanted(CaptureNetwork::CaptureNetworkOwner& owner, const std::string& run_id) {
  return !owner.IsClosing() && owner.Tracker()->IsCaptureRunAdmitted(run_id);
}

// The restart under the permit: stops the old worker, starts a fresh one and
// sends Start, checking after each wait that the run is still wanted. Returns
// a failure to report, or nothing (started, handled or quietly given up).
Task<std::optional<CommandError>> RestartRun(OwnerHandle owner, std::string run_id, std::string adapter) {
  // Emptying the slot first makes the Ensure call below launch a new worker instead of returning
  // the current one, unless another task has filled the slot in between.
  co_await CaptureNetwork::StopOwnerClient(owner, CaptureNetwork::StopWhile::SlotReleased);
  if (!RunIsWanted(*owner, run_id)) co_return std::nullopt;
  auto client = co_await CaptureNetwork::EnsureCaptureWorkerClient(owner);
  if (!client) co_return std::move(client).error();
  if (!RunIsWanted(*owner, run_id)) co_return std::nullopt;
  auto exit_lag = co_await owner->Tracker()->RequestExitLag();
  if (!exit_lag) co_return std::move(exit_lag).error();
  StartCommand start{run_id, std::move(adapter), *exit_lag};
  Expected<CaptureResult> answer = co_await SubmitCaptureRequest(*client, std::move(start));
  if (!answer) co_return std::move(answer).error();
  // Tested before the answer is examined, so a late refusal of an abandoned run neither revokes
  // anything nor replaces the Detail text.
  if (!RunIsWanted(*owner, run_id)) co_return std::nullopt;
  if (std::holds_alternative<AcknowledgedResult>(*answer)) {
    SpawnCaptureRunWatcher(owner, run_id, *client);
    co_return std::nullopt;
  }
  if (auto* failure = std::get_if<FailureResult>(&*answer)) {
    // The refusal is fully handled here with the worker's own flag. Returning nothing keeps
    // StartCaptureForRun from revoking again with a flag derived from the code.
    owner->Tracker()->RevokeCaptureRun(run_id, Logic::NewCommandError(failure->Code, failure->Detail),
                                       failure->Permanent);
    CaptureNetwork::SetCaptureDetail(*owner, failure->Detail);
    co_return std::nullopt;
  }
  co_return Logic::NewCommandError(ErrorCodes::kCaptureReply, "Capture startup returned an invalid response.");
}

// The watcher holds its own client handle, so it stops the worker of this run even when the slot
// already holds a newer one.
Task<void> WatchCaptureRun(OwnerHandle owner, std::string run_id, ClientHandle client) {
  for (;;) {
    if (!RunIsWanted(*owner, run_id) || client->IsStopped()) break;
    // With the default interval of 100 ms, a lost admission is noticed about a tenth of a second
    // later at most, plus scheduling delay.
    co_await Platform::Runtime::Sleep(owner->Options().WatchInterval);
  }
  // Also reached when the client has stopped by itself; the call then still waits for its session
  // to end. The slot is left alone, since EnsureCaptureWorkerClient replaces a stopped client.
  co_await CaptureWorkerClient::StopCaptureWorkerClient(client);
}

}  // namespace

Task<Expected<void>> StartCaptureRun(OwnerHandle owner) {
  // Holding the slot keeps other tasks from launching a worker until the old one has ended.
  co_await CaptureNetwork::StopOwnerClient(owner, CaptureNetwork::StopWhile::HoldingSlot);
  // Three failures are told apart: the request could not be made, the reply was lost, or the
  // tracker answered with a refusal.
  auto asked = owner->Tracker()->RequestFlaggedCaptureRun();
  if (!asked) co_return Unexpected(std::move(asked).error());
  auto reply = co_await asked->Receive();
  if (!reply) co_return Fail(ErrorCodes::kCaptureStopped, "Capture owner stopped.");
  if (!*reply) co_return Unexpected(std::move(*reply).error());
  const std::string run_id = (*reply)->RunId;

  Expected<void> started = co_await StartIssuedRun(owner, run_id);
  // A run that was refused by the worker, or cancelled elsewhere, is no longer admitted and must
  // not be revoked a second time.
  if (!started && owner->Tracker()->IsCaptureRunAdmitted(run_id)) {
    // For example, a full request queue gives kCaptureBusy, which is not listed, so the revocation
    // is not permanent; a missing adapter choice gives kCaptureAdapter and is.
    const bool permanent = CodeIsOneOf(started.error(), {ErrorCodes::kCaptureReply, ErrorCodes::kCaptureAdapter,
                                                                  ErrorCodes::kSignatureInvalid});
    owner->Tracker()->RevokeCaptureRun(run_id, started.error(), permanent);
  }
  co_return started;
}

Task<void> StartCaptureForRun(OwnerHandle owner, std::string run_id, std::string adapter) {
  // Checked before anything else, because RestartRun begins by stopping whatever client is in the
  // slot, which could by now serve a newer run.
  if (!RunIsWanted(*owner, run_id)) co_return;
  std::optional<CommandError> failure;
  // A restart does not queue behind a running adapter operation; it fails at once with
  // kCaptureBusy, which counts as temporary below. The permit is released at the end of this if
  // statement, before any revocation.
  if (auto permit = owner->OperationPermit().TryAcquire()) {
    failure = co_await RestartRun(owner, run_id, std::move(adapter));
  } else {
    failure = Logic::NewCommandError(ErrorCodes::kCaptureBusy, "An adapter operation is already running.");
  }
  if (!failure || !RunIsWanted(*owner, run_id)) co_return;
  // The list differs from the one in StartCaptureRun: this path neither reads the signature nor
  // looks up the chosen adapter.
  const bool permanent = CodeIsOneOf(*failure, {ErrorCodes::kCaptureVersion, ErrorCodes::kCaptureMessage, ErrorCodes::kCaptureReply});
  owner->Tracker()->RevokeCaptureRun(run_id, *failure, permanent);
  // No caller receives the error of this spawned task, so the user sees it through the status.
  CaptureNetwork::SetCaptureDetail(*owner, failure->Message);
}

void SpawnCaptureRestart(const OwnerHandle& owner, const Tracking::CaptureRun::CaptureStartRequest& request) {
  // The run id and adapter are copied into the task's parameters, so `request` may be destroyed as
  // soon as this returns.
  owner->RunTime().Spawn(StartCaptureForRun(owner, request.RunId, request.Adapter));
}

void SpawnCaptureRunWatcher(OwnerHandle owner, std::string run_id, ClientHandle client) {
  // The run time is fetched through `owner` before the argument moves that handle away; C++17
  // evaluates the object expression of a call before its arguments.
  owner->RunTime().Spawn(WatchCaptureRun(std::move(owner), std::move(run_id), std::move(client)));
}

}  // namespace Desktop::CaptureRuns
