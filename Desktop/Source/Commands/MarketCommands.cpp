// MarketCommands: the caller check, the region read and the owner calls.

#include "Desktop/Source/Commands/MarketCommands.hpp"

#include <utility>

#include "Desktop/Source/Commands/CommandFrame.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

namespace Desktop::MarketCommands {

namespace {

using Logic::Expected;
using Logic::Unexpected;
using Tracking::RecordFields::OptionalText;
using Tracking::RecordFields::Text;

enum class Command { Refresh, Read, Cancel };

// Returns references to the shared access constants, so the result stays valid after the call.
const CommandFrame::CommandAccess& AccessOf(Command command) {
  switch (command) {
    case Command::Refresh: return CommandFrame::kMarketRefreshAccess;
    case Command::Read: return CommandFrame::kMarketStatusAccess;
    case Command::Cancel: return CommandFrame::kMarketCancelAccess;
  }
  // Reached only by a value outside the enum; it falls back to the access rule of refresh.
  return CommandFrame::kMarketRefreshAccess;
}

// The caller check, the region from a fresh Read, then the owner's step.
Task<Expected<MarketStatus>> RunCommand(Command command, MarketCommandServices services, std::string label) {
  // Comes first so that a rejected window causes neither a settings read nor any work by the
  // owner.
  const Expected<void> allowed = CommandFrame::CheckCaller(AccessOf(command), label);
  if (!allowed) co_return Unexpected(allowed.error());
  // Read anew for each command, so a changed region setting applies from the next call on. Without
  // a region the owner is not called at all.
  const Expected<std::string> region = co_await services.Tracker->ReadSettingsRegion();
  if (!region) co_return Unexpected(region.error());
  MarketRefresh::RefreshOwner& owner = *services.Owner;
  switch (command) {
    case Command::Refresh: co_return owner.RequestRegionalRefresh(*region);
    case Command::Read: co_return owner.ReadOrStartRegionRefresh(*region);
    // Cancel leaves the switch because it takes two owner calls, while the other two commands
    // return the owner's answer directly.
    case Command::Cancel: break;
  }
  // Cancelling returns no status of its own, so a successful cancel is followed by a separate read
  // for the same region. A failed cancel returns its error and skips that read.
  const Expected<void> cancelled = owner.CancelRegionalRefresh(*region);
  if (!cancelled) co_return Unexpected(cancelled.error());
  co_return owner.ReadMarketStatus(*region);
}

}  // namespace

// Writes one complete object into the caller's writer, so it can stand alone or be a value inside
// a larger document. No warnings still gives an empty array.
void WriteMarketStatus(Tracking::Json::Writer& writer, const MarketStatus& status) {
  writer.StartObject();
  Text(writer, "Region", status.Region);
  Text(writer, "Revision", status.Revision);
  Text(writer, "Phase", MarketRefresh::AssetPhaseName(status.Phase));
  OptionalText(writer, "UpdatedAt", status.UpdatedAt);
  writer.Key("ItemCount");
  writer.Unsigned(status.ItemCount);
  OptionalText(writer, "RetryAt", status.RetryAt);
  Text(writer, "Message", status.Message);
  writer.Key("Warnings");
  writer.StartArray();
  for (const std::string& warning : status.Warnings) writer.String(warning);
  writer.EndArray();
  writer.EndObject();
}

std::string MarketStatusJson(const MarketStatus& status) {
  std::string out;
  Tracking::Json::Writer writer(out);
  WriteMarketStatus(writer, status);
  return out;
}

Task<Expected<MarketStatus>> RefreshMarket(MarketCommandServices services, std::string label) {
  co_return co_await RunCommand(Command::Refresh, std::move(services), std::move(label));
}

Task<Expected<MarketStatus>> ReadMarketStatus(MarketCommandServices services, std::string label) {
  co_return co_await RunCommand(Command::Read, std::move(services), std::move(label));
}

Task<Expected<MarketStatus>> CancelMarketRefresh(MarketCommandServices services, std::string label) {
  co_return co_await RunCommand(Command::Cancel, std::move(services), std::move(label));
}

Task<void> HandleMarketCommand(MarketCommandServices services, Platform::Shell::CommandCall call) {
  // Cancel is the starting value, so every name other than the two tested below runs as a cancel.
  // Only the three market commands should be routed here.
  Command command = Command::Cancel;
  if (call.Name == "refresh_market") command = Command::Refresh;
  if (call.Name == "read_market_status") command = Command::Read;
  const Expected<MarketStatus> status = co_await RunCommand(command, std::move(services), call.Label);
  if (!status) {
    CommandFrame::Answer(call.Reply, Unexpected(status.error()));
    co_return;
  }
  CommandFrame::Answer(call.Reply, MarketStatusJson(*status));
}

HostedResources::SignatureOwner SignatureOwnerOf(const MarketRefresh::OwnerHandle& owner) {
  // Both lambdas hold their own copy of the owner handle, so neither depends on the reference
  // passed in. A refused registration returns its error before an ActiveJob exists, so
  // EndActiveJob is tied only to registrations that succeeded.
  auto register_job = [owner]() -> Expected<HostedResources::ActiveJob> {
    TRY_VOID(owner->RegisterActiveJob());
    return HostedResources::ActiveJob([owner] { owner->EndActiveJob(); });
  };
  return HostedResources::SignatureOwner{.RegisterActiveJob = std::move(register_job),
                                         .Updater = owner->Updater(),
                                         .Cancel = owner->OwnerCancellation()};
}

Task<void> HandleFetchLatestSignature(MarketRefresh::OwnerHandle owner, ActivityLog::ActivityLog log,
                                      Platform::Shell::CommandCall call) {
  HostedResources::SignatureOwner signature_owner = SignatureOwnerOf(owner);
  // The label is copied because the call is still needed for its reply after the wait.
  std::string label = call.Label;
  const Expected<HostedResources::SignatureUpdate> update =
      co_await HostedResources::FetchLatestSignature(std::move(label), std::move(signature_owner), std::move(log));
  if (!update) {
    CommandFrame::Answer(call.Reply, Unexpected(update.error()));
    co_return;
  }
  CommandFrame::Answer(call.Reply, HostedResources::SignatureUpdateJson(*update));
}

}  // namespace Desktop::MarketCommands
