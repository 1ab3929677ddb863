// Worker: the handle's gate operations, request helpers and the spawn.

#include "Tracking/Source/Worker/Worker.hpp"

#include "Platform/Source/Threads.hpp"

#include <limits>
#include <utility>

namespace Tracking::Worker {

namespace {

using Logic::CommandError;
using Logic::NewCommandError;
using Platform::Channels::SendStatus;

const CommandError kCaptureBusy = NewCommandError("CaptureBusy", "Capture owner is unavailable.");
const CommandError kCaptureStopped = NewCommandError("WorkerStopped", "Capture owner has stopped.");
const CommandError kBackendStopped = NewCommandError("WorkerStopped", "Backend stopped.");

// Awaits a reply; a lost one is `lost`. Expected replies pass their error through.
template <class T>
Task<Logic::Expected<T>> Await(OneShotReceiver<T> reply, CommandError lost) {
  std::optional<T> value = co_await reply.Receive();
  if (!value) co_return Logic::Unexpected(std::move(lost));
  co_return std::move(*value);
}

template <class T>
Task<Logic::Expected<T>> AwaitExpected(OneShotReceiver<Logic::Expected<T>> reply, CommandError lost) {
  std::optional<Logic::Expected<T>> value = co_await reply.Receive();
  if (!value) co_return Logic::Unexpected(std::move(lost));
  co_return std::move(*value);
}

template <class T, class E>
Task<Logic::Expected<T>> Failed(E error) {
  co_return Logic::Unexpected(std::move(error));
}

}  // namespace

TrackingWorker::TrackingWorker(Platform::Channels::BoundedSender<M::WorkerMessage> sender,
                               std::shared_ptr<WorkerGate::WorkerGate> gate)
    : sender_(std::move(sender)), gate_(std::move(gate)) {}

template <class Reply, class Build>
Logic::Expected<OneShotReceiver<Reply>> TrackingWorker::Enqueue(Build build, const CommandError& refused) {
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<Reply>();
  M::WorkerMessage message = build(std::move(reply_to));
  if (sender_.TrySend(std::move(message)) != SendStatus::Sent) return Logic::Unexpected(refused);
  return std::move(reply);
}

bool TrackingWorker::IsCaptureRunAdmitted(std::string_view run_id) { return gate_->IsCaptureRunAdmitted(run_id); }

void TrackingWorker::RevokeCaptureRun(std::string_view run_id, CommandError reason, bool permanent) {
  gate_->RevokeCaptureRun(run_id, std::move(reason), permanent);
}

Logic::Expected<OneShotReceiver<M::CaptureAcknowledgement>> TrackingWorker::ForwardCaptureEvent(
    CaptureProtocol::CaptureEnvelope envelope) {
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<M::CaptureAcknowledgement>();
  return gate_->WithLock([&](WorkerGate::GateRecord& gate) -> Logic::Expected<OneShotReceiver<M::CaptureAcknowledgement>> {
    if (!gate.AdmittedRun || *gate.AdmittedRun != envelope.RunId)
      return Logic::Fail("CaptureRun", "Capture source run is no longer admitted.");
    std::string run_id = envelope.RunId;
    M::WorkerMessage message = M::CaptureEventDelivery{std::move(envelope), std::move(reply_to)};
    switch (sender_.TrySend(std::move(message))) {
      case SendStatus::Sent: return std::move(reply);
      case SendStatus::Full:
        gate.Revocation = WorkerGate::CaptureRevocation{
            std::move(run_id),
            NewCommandError("CaptureQueueFull", "Capture events exceeded queue capacity; totals may be incomplete."),
            false};
        gate.AdmittedRun.reset();
        return Logic::Fail("CaptureQueueFull", "Capture queue is full; capture has been revoked.");
      case SendStatus::Closed: break;
    }
    gate.AdmittedRun.reset();
    return Logic::Unexpected(kCaptureStopped);
  });
}

Logic::Expected<OneShotReceiver<Logic::Expected<CaptureRun::CaptureRunIdentity>>> TrackingWorker::RequestCaptureRun(
    bool live) {
  using Reply = Logic::Expected<CaptureRun::CaptureRunIdentity>;
  return gate_->WithLock([&](WorkerGate::GateRecord& gate) -> Logic::Expected<OneShotReceiver<Reply>> {
    if (gate.Closing) return Logic::Unexpected(WorkerGate::MakeApplicationClosingError());
    if (gate.Generation == std::numeric_limits<uint64_t>::max())
      return Logic::Fail("CaptureGeneration", "Capture operation generation exhausted.");
    const uint64_t generation = gate.Generation;
    return Enqueue<Reply>(
        [&](auto reply_to) { return M::CaptureRunRequest{generation, live, std::move(reply_to)}; }, kCaptureBusy);
  });
}

Logic::Expected<OneShotReceiver<bool>> TrackingWorker::InvalidateCaptureStartup() {
  gate_->Retire();
  return Enqueue<bool>([](auto reply_to) { return M::WorkerBarrier{std::move(reply_to)}; }, kCaptureBusy);
}

Task<Logic::Expected<std::optional<std::string>>> TrackingWorker::RequestSelectedAdapter() {
  auto reply = Enqueue<std::optional<std::string>>(
      [](auto reply_to) { return M::SelectedAdapterQuery{std::move(reply_to)}; }, kCaptureBusy);
  if (!reply) return Failed<std::optional<std::string>>(reply.error());
  return Await(std::move(*reply), kCaptureStopped);
}

Task<Logic::Expected<std::optional<std::string>>> TrackingWorker::RequestAdapterChange(
    std::optional<std::string> adapter) {
  using T = std::optional<std::string>;
  if (gate_->IsClosing()) return Failed<T>(WorkerGate::MakeApplicationClosingError());
  auto reply = Enqueue<Logic::Expected<T>>(
      [&](auto reply_to) { return M::AdapterChange{std::move(adapter), std::move(reply_to)}; }, kCaptureBusy);
  if (!reply) return Failed<T>(reply.error());
  return AwaitExpected(std::move(*reply), kCaptureStopped);
}

Task<Logic::Expected<bool>> TrackingWorker::RequestExitLag() {
  auto reply = Enqueue<bool>([](auto reply_to) { return M::ExitLagQuery{std::move(reply_to)}; }, kCaptureBusy);
  if (!reply) return Failed<bool>(reply.error());
  return Await(std::move(*reply), kCaptureStopped);
}

Task<Logic::Expected<bool>> TrackingWorker::RequestExitLagChange(bool exit_lag) {
  if (gate_->IsClosing()) return Failed<bool>(WorkerGate::MakeApplicationClosingError());
  auto reply = Enqueue<Logic::Expected<bool>>(
      [&](auto reply_to) { return M::ExitLagChange{exit_lag, std::move(reply_to)}; }, kCaptureBusy);
  if (!reply) return Failed<bool>(reply.error());
  return AwaitExpected(std::move(*reply), kCaptureStopped);
}

Logic::Expected<OneShotReceiver<CaptureRun::CaptureRunStatusRecord>> TrackingWorker::RequestCaptureStatus() {
  return Enqueue<CaptureRun::CaptureRunStatusRecord>(
      [](auto reply_to) { return M::CaptureStatusQuery{std::move(reply_to)}; }, kCaptureBusy);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyBuffPricesChanged(std::string region) {
  auto reply = Enqueue<Logic::Expected<bool>>(
      [&](auto reply_to) { return M::BuffPricesChanged{std::move(region), std::move(reply_to)}; },
      NewCommandError("Busy", "Buff catalogue unavailable."));
  if (!reply) return Failed<bool>(reply.error());
  return AwaitExpected(std::move(*reply), kBackendStopped);
}

Task<Logic::Expected<std::vector<std::string>>> TrackingWorker::RequestIconList() {
  auto reply = Enqueue<std::vector<std::string>>([](auto reply_to) { return M::IconRequestQuery{std::move(reply_to)}; },
                                                 NewCommandError("Busy", "Icon catalogue unavailable."));
  if (!reply) return Failed<std::vector<std::string>>(reply.error());
  return Await(std::move(*reply), kBackendStopped);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyItemNameLearned(uint32_t item_id, std::string name) {
  auto reply = Enqueue<bool>(
      [&](auto reply_to) { return M::ItemNamesChanged{item_id, std::move(name), std::move(reply_to)}; },
      NewCommandError("Busy", "Item name update unavailable."));
  if (!reply) return Failed<bool>(reply.error());
  return Await(std::move(*reply), NewCommandError("Closed", "Item name owner stopped."));
}

Task<Logic::Expected<M::BuffCatalogueEntries>> TrackingWorker::RequestBuffCatalogue() {
  auto reply = Enqueue<M::BuffCatalogueEntries>(
      [](auto reply_to) { return M::BuffCatalogueQuery{std::move(reply_to)}; },
      NewCommandError("Busy", "Buff catalogue unavailable."));
  if (!reply) return Failed<M::BuffCatalogueEntries>(reply.error());
  return Await(std::move(*reply), kBackendStopped);
}

Task<Logic::Expected<bool>> TrackingWorker::NotifyMarketPricesChanged(std::string region) {
  auto reply = Enqueue<Logic::Expected<bool>>(
      [&](auto reply_to) { return M::MarketPricesChanged{std::move(region), std::move(reply_to)}; },
      NewCommandError("Busy", "Catalogue reload unavailable."));
  if (!reply) return Failed<bool>(reply.error());
  return AwaitExpected(std::move(*reply), kBackendStopped);
}

Logic::Expected<OneShotReceiver<Logic::Expected<M::TrackingSnapshot>>> TrackingWorker::QueueTrackingCommand(
    Requests::CommandRequest request) {
  const bool exempt = std::holds_alternative<Requests::Read>(request) ||
                      std::holds_alternative<Requests::Close>(request);
  if (!exempt && gate_->IsClosing()) return Logic::Unexpected(WorkerGate::MakeApplicationClosingError());
  auto [reply_to, reply] = Platform::Channels::MakeOneShot<Logic::Expected<M::TrackingSnapshot>>();
  M::WorkerMessage message = M::FrontEndCommand{std::move(request), std::move(reply_to)};
  switch (sender_.TrySend(std::move(message))) {
    case SendStatus::Sent: return std::move(reply);
    case SendStatus::Full: return Logic::Fail("Busy", "The backend is busy. Try again shortly.");
    case SendStatus::Closed: break;
  }
  return Logic::Fail("WorkerStopped", "The backend has stopped.");
}

Task<Logic::Expected<M::TrackingSnapshot>> TrackingWorker::SendTrackingCommand(Requests::CommandRequest request) {
  auto reply = QueueTrackingCommand(std::move(request));
  if (!reply) co_return Logic::Unexpected(reply.error());
  co_return co_await AwaitExpected(std::move(*reply),
                                   NewCommandError("WorkerStopped", "The backend stopped before replying."));
}

Task<Logic::Expected<M::CatalogueReply>> TrackingWorker::RequestCatalogue() {
  auto reply = Enqueue<M::CatalogueReply>([](auto reply_to) { return M::CatalogueQuery{std::move(reply_to)}; },
                                          NewCommandError("Busy", "Catalogue request unavailable."));
  if (!reply) return Failed<M::CatalogueReply>(reply.error());
  return Await(std::move(*reply), kBackendStopped);
}

Task<Logic::Expected<M::SavedSessionReport>> TrackingWorker::RequestSavedReport(std::string session_id) {
  auto reply = Enqueue<Logic::Expected<M::SavedSessionReport>>(
      [&](auto reply_to) { return M::SavedReportQuery{std::move(session_id), std::move(reply_to)}; },
      NewCommandError("Busy", "Report request unavailable."));
  if (!reply) return Failed<M::SavedSessionReport>(reply.error());
  return AwaitExpected(std::move(*reply), kBackendStopped);
}

Logic::Expected<M::TrackingSnapshot> AwaitTrackingReply(OneShotReceiver<Logic::Expected<M::TrackingSnapshot>> reply) {
  std::optional<Logic::Expected<M::TrackingSnapshot>> value = reply.BlockingReceive();
  if (!value) return Logic::Fail("WorkerStopped", "The backend stopped before replying.");
  return std::move(*value);
}

Logic::Expected<TrackingWorker> SpawnTrackingWorker(WorkerLoop::WorkerSetup setup) {
  auto [sender, receiver] = Platform::Channels::MakeBounded<M::WorkerMessage>(M::kQueueCapacity);
  auto gate = std::make_shared<WorkerGate::WorkerGate>();
  auto body = [receiver = std::make_shared<decltype(receiver)>(std::move(receiver)), setup = std::move(setup),
               gate]() mutable {
    WorkerLoop::TrackingWorkerLoop loop(std::move(setup), gate);
    WorkerLoop::RunTrackingWorker(std::move(*receiver), loop);
  };
  TRY_VOID(Platform::Threads::SpawnDetachedThread(kWorkerThreadName, kWorkerStackBytes, std::move(body),
                                                  "WorkerUnavailable"));
  return TrackingWorker(std::move(sender), std::move(gate));
}

}  // namespace Tracking::Worker
