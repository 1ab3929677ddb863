// CaptureCommands: the capture status JSON and the four commands.

#include "Desktop/Source/Commands/CaptureCommands.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Capture/CaptureAdapters.hpp"
#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Desktop/Source/Capture/NpcapChecks.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <utility>
#include <variant>

namespace Desktop::CaptureCommands {

namespace {

using Logic::Expected;
using Logic::Unexpected;
using Tracking::RecordFields::Bool;
using Tracking::RecordFields::OptionalText;
using Tracking::RecordFields::Text;

// Runs the capture settings commands from decoded arguments to a status JSON reply. A call passes
// through HandleCaptureCommand to its command, which checks the caller, does the work in a helper
// and logs a failure. The preferences behind Settings and the snapshot held by Owner are separate
// stores: a change is written to the preferences first, and the value they return is then copied
// into the owner. Settings and Log are plain pointers, so both must outlive the running tasks.
void OptionalFlag(Tracking::Json::Writer& writer, std::string_view key, const std::optional<bool>& flag) {
  writer.Key(key);
  writer.OptionalBool(flag);
}

// Success means the label may call; an error means it was refused. Callers therefore go on only
// when the result holds no error.
Expected<void> RefusedCaller(std::string_view label) {
  return CommandFrame::CheckCaller(CommandFrame::kCaptureSettingsAccess, label);
}

// Logs a failure of the command's work with its context sentence.
Expected<CaptureNetworkSnapshot> Logged(const CaptureCommandServices& services, std::string_view context,
                                        Expected<CaptureNetworkSnapshot> result) {
  if (!result) services.Log->LogActivityError(context, result.error());
  return result;
}

// The permit is held in the coroutine frame until the end, across the wait for the settings.
// TryAcquire does not queue: a second change started meanwhile gets kCaptureBusy at once.
Task<Expected<CaptureNetworkSnapshot>> ChangeExitLag(CaptureCommandServices services, bool enabled) {
  auto permit = services.Owner->OperationPermit().TryAcquire();
  if (!permit) co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCaptureBusy, "A network operation is already running."));
  if (services.Owner->IsClosing()) co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCaptureStopped, "Application is closing."));
  // The preferences come first, so a failed write leaves the owner's snapshot as it was. On
  // success the owner takes the value that came back, not the one asked for.
  const Expected<bool> stored = co_await services.Settings->RequestExitLagChange(enabled);
  if (!stored) co_return Unexpected(stored.error());
  co_return CaptureNetwork::StoreCaptureExitLag(*services.Owner, *stored);
}

Logic::CommandError InvalidSignatureReply() {
  return Logic::NewCommandError(ErrorCodes::kCaptureReply, "Signature validation returned an invalid response.");
}

// Compares ids exactly, and an empty adapter list matches nothing.
bool IsListed(const CaptureNetworkSnapshot& status, std::string_view id) {
  for (const auto& adapter : status.Adapters) {
    if (adapter.Id == id) return true;
  }
  return false;
}

Task<Expected<CaptureNetworkSnapshot>> ChangeAdapter(CaptureCommandServices services, std::optional<std::string> adapter) {
  auto permit = services.Owner->OperationPermit().TryAcquire();
  if (!permit) co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCaptureBusy, "An adapter operation is already running."));
  if (services.Owner->IsClosing()) co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCaptureStopped, "Application is closing."));
  // An id must be in the owner's current snapshot, so with no adapters listed yet every id is
  // refused. nullopt skips the test, which lets the selection be cleared at any time.
  if (adapter && !IsListed(CaptureNetwork::ReadCaptureStatus(*services.Owner), *adapter)) {
    co_return Unexpected(Logic::NewCommandError(ErrorCodes::kCaptureAdapter, "Refresh adapters before selecting this adapter."));
  }
  // adapter is moved away here; from this line on only stored holds the selection.
  const Expected<std::optional<std::string>> stored = co_await services.Settings->RequestAdapterChange(std::move(adapter));
  if (!stored) co_return Unexpected(stored.error());
  co_return CaptureNetwork::StoreSelectedCaptureAdapter(*services.Owner, *stored);
}

// The connection check's signature read, after the stored preferences: the
// worker's signature, or the Detail of its failure (returned as the pending
// failure, shown once the adapters are listed).
Task<Expected<std::optional<std::string>>> ReadSignature(CaptureCommandServices services) {
  // The result has three forms: an error ends the whole connection check, an empty optional means
  // the signature was read, and a text is a failure to show later.
  auto client = co_await CaptureNetwork::EnsureCaptureWorkerClient(services.Owner);
  if (!client) co_return Unexpected(client.error());
  Tracking::CaptureProtocol::CaptureCommand command = Tracking::CaptureProtocol::ReadSignatureCommand{};
  const CaptureWorkerClient::CaptureAnswer answer =
      co_await CaptureWorkerClient::SubmitCaptureRequest(*client, std::move(command));
  // A reply of another kind is refused by the client already; it is the
  // same invalid answer to the user.
  if (!answer && answer.error().Code == ErrorCodes::kCaptureReply) co_return Unexpected(InvalidSignatureReply());
  if (!answer) co_return Unexpected(answer.error());
  if (const auto* signature = std::get_if<Tracking::CaptureProtocol::SignatureResult>(&*answer)) {
    // The version goes straight into the owner, so the caller needs only the empty optional to
    // know that the read worked.
    CaptureNetwork::SetCaptureSignatureVersion(*services.Owner, signature->Version);
    co_return std::optional<std::string>();
  }
  if (const auto* failure = std::get_if<Tracking::CaptureProtocol::FailureResult>(&*answer)) {
    // Clearing the version keeps one from an earlier check from standing beside the new failure
    // text.
    CaptureNetwork::ClearCaptureSignatureVersion(*services.Owner);
    co_return std::optional<std::string>(failure->Detail);
  }
  co_return Unexpected(InvalidSignatureReply());
}

// The order decides what a failure leaves behind. If the signature read returns an error, the
// owner already has the stored ExitLag flag but not yet the stored adapter, and no listing is run.
Task<Expected<CaptureNetworkSnapshot>> CheckConnection(CaptureCommandServices services) {
  // No result is looked at here, so the check goes on to the preferences whatever the query finds.
  co_await NpcapChecks::QueryNpcapService(services.Owner);
  const Expected<std::optional<std::string>> selected = co_await services.Settings->RequestSelectedAdapter();
  if (!selected) co_return Unexpected(selected.error());
  const Expected<bool> exit_lag = co_await services.Settings->RequestExitLag();
  if (!exit_lag) co_return Unexpected(exit_lag.error());
  CaptureNetwork::StoreCaptureExitLag(*services.Owner, *exit_lag);
  // Two levels to test: the outer one for an error, the inner one for a pending text.
  const Expected<std::optional<std::string>> pending = co_await ReadSignature(services);
  if (!pending) co_return Unexpected(pending.error());
  CaptureNetwork::StoreSelectedCaptureAdapter(*services.Owner, *selected);
  const Expected<CaptureNetworkSnapshot> listed =
      co_await CaptureAdapters::RunCaptureAdapterOperation(services.Owner, CaptureNetwork::Scan::List);
  // A listing error wins over a pending signature text, which is then dropped. With no pending
  // text the listing is the answer.
  if (!listed || !*pending) co_return listed;
  // The check still succeeds here. If pending holds "x", the page gets the listed adapters with
  // Detail "x", and Logged writes no error line because the result is a status.
  co_return CaptureNetwork::SetCaptureDetail(*services.Owner, **pending);
}

template <class Record>
void AnswerStatus(Platform::Shell::CommandReply& reply, const Expected<Record>& status) {
  if (!status) return CommandFrame::Answer(reply, Unexpected(status.error()));
  CommandFrame::Answer(reply, CaptureNetworkJson(*status));
}

}  // namespace

// The same writer serves the command replies and other payloads of this record, so a changed key
// here changes it for every reader.
void WriteCaptureNetworkSnapshot(Tracking::Json::Writer& writer, const CaptureNetworkSnapshot& snapshot) {
  writer.StartObject();
  Text(writer, "Revision", snapshot.Revision);
  writer.Key("Adapters");
  writer.StartArray();
  for (const auto& adapter : snapshot.Adapters) {
    writer.StartObject();
    Text(writer, "Id", adapter.Id);
    Text(writer, "Name", adapter.Name);
    Bool(writer, "Up", adapter.Up);
    Bool(writer, "Loopback", adapter.Loopback);
    writer.EndObject();
  }
  writer.EndArray();
  OptionalText(writer, "SelectedAdapter", snapshot.SelectedAdapter);
  Bool(writer, "ExitLag", snapshot.ExitLag);
  Bool(writer, "Busy", snapshot.Busy);
  Bool(writer, "Available", snapshot.Available);
  Text(writer, "Detail", snapshot.Detail);
  OptionalText(writer, "SignatureVersion", snapshot.SignatureVersion);
  // These flags may hold no value, which is different from false. OptionalFlag writes the key in
  // either case, so the set of keys stays the same.
  OptionalFlag(writer, "NpcapInstalled", snapshot.NpcapInstalled);
  OptionalFlag(writer, "NpcapRunning", snapshot.NpcapRunning);
  writer.EndObject();
}

std::string CaptureNetworkJson(const CaptureNetworkSnapshot& snapshot) {
  std::string out;
  // Only a starting capacity; a longer adapter list makes the string grow.
  out.reserve(128);
  Tracking::Json::Writer writer(out);
  WriteCaptureNetworkSnapshot(writer, snapshot);
  return out;
}

// This and the three methods below read worker_ inside a coroutine, so the settings object must
// outlive the tasks it returns.
Task<Expected<bool>> WorkerCaptureSettings::RequestExitLagChange(bool enabled) {
  co_return co_await worker_.RequestExitLagChange(enabled);
}
Task<Expected<std::optional<std::string>>> WorkerCaptureSettings::RequestAdapterChange(std::optional<std::string> adapter) {
  co_return co_await worker_.RequestAdapterChange(std::move(adapter));
}
Task<Expected<std::optional<std::string>>> WorkerCaptureSettings::RequestSelectedAdapter() {
  co_return co_await worker_.RequestSelectedAdapter();
}
Task<Expected<bool>> WorkerCaptureSettings::RequestExitLag() { co_return co_await worker_.RequestExitLag(); }

Task<Expected<CaptureNetworkSnapshot>> SetCaptureExitLag(CaptureCommandServices services, std::string label,
                                                         bool enabled) {
  // Tested before the work starts, so a refused caller never takes the permit or touches the
  // preferences.
  const Expected<void> allowed = RefusedCaller(label);
  if (!allowed) co_return Unexpected(allowed.error());
  Expected<CaptureNetworkSnapshot> result = co_await ChangeExitLag(services, enabled);
  co_return Logged(services, kExitLagContext, std::move(result));
}

Task<Expected<CaptureNetworkSnapshot>> SelectCaptureAdapter(CaptureCommandServices services, std::string label,
                                                            std::optional<std::string> adapter) {
  const Expected<void> allowed = RefusedCaller(label);
  if (!allowed) co_return Unexpected(allowed.error());
  Expected<CaptureNetworkSnapshot> result = co_await ChangeAdapter(services, std::move(adapter));
  co_return Logged(services, kSelectContext, std::move(result));
}

Task<Expected<CaptureNetworkSnapshot>> RefreshCaptureAdapters(CaptureCommandServices services, std::string label,
                                                              bool probe) {
  const Expected<void> allowed = RefusedCaller(label);
  if (!allowed) co_return Unexpected(allowed.error());
  // Written before the operation, so the log shows the attempt even when it fails or finds the
  // permit taken. The flag picks both the sentence and the scan: false gives "Refreshing network
  // adapters." and Scan::List.
  services.Log->AppendActivity("Info", probe ? "Looking for an active network adapter." : "Refreshing network adapters.");
  Expected<CaptureNetworkSnapshot> result = co_await CaptureAdapters::RunCaptureAdapterOperation(
      services.Owner, probe ? CaptureNetwork::Scan::Probe : CaptureNetwork::Scan::List);
  co_return Logged(services, kRefreshContext, std::move(result));
}

Task<Expected<CaptureNetworkSnapshot>> ReadCaptureNetwork(CaptureCommandServices services, std::string label) {
  const Expected<void> allowed = RefusedCaller(label);
  if (!allowed) co_return Unexpected(allowed.error());
  Expected<CaptureNetworkSnapshot> result = co_await CheckConnection(services);
  co_return Logged(services, kReadContext, std::move(result));
}

// Keep this list in step with the branches of HandleCaptureCommand; a name added only here would
// be answered with "Unknown command."
bool IsCaptureCommand(std::string_view name) {
  return name == "SetCaptureExitLag" || name == "SelectCaptureAdapter" || name == "RefreshCaptureAdapters" ||
         name == "ReadCaptureNetwork";
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<void> HandleCaptureCommand(CaptureCommandServices services, Platform::Shell::CommandCall call) {
  const CommandFrame::CommandArguments arguments(call.Name, call.ArgumentsJson);
  // The starting value is the answer for a name that no branch below takes.
  Expected<CaptureNetworkSnapshot> result = Unexpected(Logic::NewCommandError(ErrorCodes::kCommandRejected, "Unknown command."));
  if (call.Name == "SetCaptureExitLag" || call.Name == "RefreshCaptureAdapters") {
    const bool exit_lag = call.Name == "SetCaptureExitLag";
    // Both commands take one required flag and differ only in its key: "enabled" for
    // SetCaptureExitLag, "probe" for RefreshCaptureAdapters.
    auto flag = arguments.Bool(exit_lag ? "enabled" : "probe");
    if (!flag) {
      // Arguments are read before the caller is checked, so a call with a bad flag from another
      // window gets the argument text, not the access rejection. Returning here keeps AnswerStatus
      // from replying a second time.
      call.Reply.Reject(CommandFrame::ArgumentFailureJson(flag.error()));
      co_return;
    }
    if (exit_lag) result = co_await SetCaptureExitLag(services, call.Label, *flag);
    else result = co_await RefreshCaptureAdapters(services, call.Label, *flag);
  } else if (call.Name == "SelectCaptureAdapter") {
    // A missing or null adapter is valid and arrives as nullopt, which clears the selection. Only
    // a value of another type is rejected.
    auto adapter = arguments.OptionalText("adapter");
    if (!adapter) {
      call.Reply.Reject(CommandFrame::ArgumentFailureJson(adapter.error()));
      co_return;
    }
    result = co_await SelectCaptureAdapter(services, call.Label, std::move(*adapter));
  } else if (call.Name == "ReadCaptureNetwork") {
    result = co_await ReadCaptureNetwork(services, call.Label);
  }
  // Every path that got past argument reading replies here, once.
  AnswerStatus(call.Reply, result);
}
#pragma GCC diagnostic pop

}  // namespace Desktop::CaptureCommands
