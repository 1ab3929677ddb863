// CaptureChecks: requests, replies and envelopes against the protocol limits.

#include "Tracking/Source/Capture/CaptureChecks.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"

#include <set>

namespace Tracking::CaptureChecks {
namespace {

using namespace CaptureProtocol;
using Logic::Expected;
using Logic::Fail;
using Logic::DecimalText::ParseDecimalU64;
using Logic::TextChecks::IsInvalidShortText;
using Logic::TextChecks::TextHasControlCharacter;

// Both limits are inclusive and count bytes, not characters, so non-ASCII text reaches the maximum
// sooner. A minimum of 0 accepts empty text.
bool IsBoundedText(std::string_view text, size_t min, size_t max) {
  return text.size() >= min && text.size() <= max && !TextHasControlCharacter(text);
}

Expected<void> ValidatePickup(const PickupEvent& pickup) {
  // Text that isn't a valid decimal leaves here with the parser's own error; the pickup code below
  // is for numbers that parse but break a rule.
  const uint64_t sequence = TRY(ParseDecimalU64(pickup.Sequence));
  const size_t count = pickup.Entries.size();
  // Sequences start at 1. An ungrouped pickup holds exactly one entry, while other boundaries may
  // hold from 1 to kMaxPickupEntries.
  if (sequence == 0 || count == 0 || count > kMaxPickupEntries ||
      (pickup.Boundary == PickupBoundary::UngroupedEntry && count != 1))
    return Fail(ErrorCodes::kCapturePickup, "Invalid pickup sequence or entry count.");
  for (const PickupEntry& entry : pickup.Entries) {
    if (entry.ItemId == 0) return Fail(ErrorCodes::kCapturePickup, "Pickup identity and quantity must be positive.");
    if (TRY(ParseDecimalU64(entry.Quantity)) == 0)
      return Fail(ErrorCodes::kCapturePickup, "Pickup identity and quantity must be positive.");
  }
  return {};
}

Expected<void> ValidateHealth(const HealthEvent& health) {
  if (health.ProductiveConnections > kMaxProductiveConnections)
    return Fail(ErrorCodes::kCaptureHealth, "Invalid productive connection count.");
  // The counters are parsed only to prove that they are valid decimals; the values are dropped and
  // zero is accepted. The packet age may be absent, but must parse when present.
  TRY(ParseDecimalU64(health.ProductiveClosed));
  TRY(ParseDecimalU64(health.ProductiveReplaced));
  if (health.LastProductivePacketAgeMilliseconds) TRY(ParseDecimalU64(*health.LastProductivePacketAgeMilliseconds));
  return {};
}

Expected<void> ValidateAdapters(const AdaptersResult& result) {
  // Checked before the loop so that an oversized list costs no further work. An empty list passes.
  if (result.Adapters.size() > kMaxAdapters) return Fail(ErrorCodes::kCaptureAdapters, "Adapter list exceeds its limit.");
  // The views point into the result's own identities, which outlive this set, so no text is
  // copied.
  std::set<std::string_view> seen;
  for (const CaptureAdapter& adapter : result.Adapters) {
    TRY_VOID(Logic::DecimalText::ValidateAdapterDescription(adapter.Id, adapter.Name));
    // insert reports false when the identity is already there. Only identities must differ; two
    // adapters may share a name.
    if (!seen.insert(adapter.Id).second) return Fail(ErrorCodes::kCaptureAdapters, "Duplicate adapter identity.");
  }
  return {};
}

Expected<void> ValidateProbe(const ProbeResult& probe) {
  // A probe may name no adapter and may have an empty detail, unlike a failure, whose detail must
  // hold text.
  if ((probe.Adapter && IsInvalidShortText(*probe.Adapter)) || !IsBoundedText(probe.Detail, 0, kMaxDetailBytes))
    return Fail(ErrorCodes::kCaptureProbe, "Invalid adapter probe result.");
  TRY(ParseDecimalU64(probe.Packets));
  return {};
}

Expected<void> ValidateReply(const CaptureReply& reply) {
  // Identity and version are checked before the result is looked at, so they hold for every kind
  // of reply. A result type without a branch below needs nothing more.
  if (reply.Version != kProtocolVersion || !IsIdentityText(reply.RequestId))
    return Fail(ErrorCodes::kCaptureReply, "Invalid capture reply identity or version.");
  if (const auto* signature = std::get_if<SignatureResult>(&reply.Result)) {
    if (signature->Version == 0) return Fail(ErrorCodes::kCaptureSignature, "Invalid signature version.");
  } else if (const auto* adapters = std::get_if<AdaptersResult>(&reply.Result)) {
    return ValidateAdapters(*adapters);
  } else if (const auto* probe = std::get_if<ProbeResult>(&reply.Result)) {
    return ValidateProbe(*probe);
  } else if (const auto* failure = std::get_if<FailureResult>(&reply.Result)) {
    // Code and detail must both be non-empty, but have separate limits: the code is held to the
    // identity length, the detail to the longer text's own maximum.
    if (failure->Code.empty() || failure->Code.size() > kMaxIdentityBytes || failure->Detail.empty() ||
        failure->Detail.size() > kMaxDetailBytes ||
        Logic::TextChecks::ContainsControlCharacter(failure->Code, failure->Detail))
      return Fail(ErrorCodes::kCaptureReply, "Invalid capture failure reply.");
  }
  return {};
}

}  // namespace

bool IsIdentityText(std::string_view text) { return IsBoundedText(text, 1, kMaxIdentityBytes); }

Expected<void> ValidateCaptureWorkerRequest(const CaptureWorkerRequest& request) {
  if (request.Version != kProtocolVersion || !IsIdentityText(request.RequestId))
    return Fail(ErrorCodes::kCaptureRequest, "Invalid capture request version or identity.");
  // Start and stop both name a run, so each needs a valid run identity; start also needs an
  // adapter. Other commands pass on the shared checks alone.
  if (const auto* start = std::get_if<StartCommand>(&request.Command)) {
    if (!IsIdentityText(start->RunId)) return Fail(ErrorCodes::kCaptureRun, "Invalid capture run identity.");
    if (IsInvalidShortText(start->Adapter))
      return Fail(ErrorCodes::kCaptureAdapter, "Adapter identity exceeds the supported storage contract.");
  } else if (const auto* stop = std::get_if<StopCommand>(&request.Command)) {
    if (!IsIdentityText(stop->RunId)) return Fail(ErrorCodes::kCaptureRun, "Invalid capture run identity.");
  }
  return {};
}

Expected<void> ValidateCaptureEnvelope(const CaptureEnvelope& envelope) {
  // The version goes first, so a sender on another protocol gets the version error rather than a
  // complaint about some field.
  if (envelope.Version != kProtocolVersion) return Fail(ErrorCodes::kCaptureVersion, "Unsupported capture protocol version.");
  if (!IsIdentityText(envelope.RunId)) return Fail(ErrorCodes::kCaptureRun, "Invalid capture run identity.");
  if (const auto* pickup = std::get_if<PickupEvent>(&envelope.Event)) return ValidatePickup(*pickup);
  if (const auto* status = std::get_if<StatusEvent>(&envelope.Event)) {
    // Parsed for validity only; a status with zero packets is accepted.
    TRY(ParseDecimalU64(status->Packets));
    return {};
  }
  if (const auto* health = std::get_if<HealthEvent>(&envelope.Event)) return ValidateHealth(*health);
  if (const auto* failure = std::get_if<FailureEvent>(&envelope.Event)) {
    if (!IsBoundedText(failure->Detail, 1, kMaxDetailBytes))
      return Fail(ErrorCodes::kCaptureFailure, "Invalid capture failure detail.");
  }
  return {};
}

Expected<void> ValidateCaptureWorkerMessage(const CaptureWorkerMessage& message) {
  if (const auto* envelope = std::get_if<CaptureEnvelope>(&message)) return ValidateCaptureEnvelope(*envelope);
  // Anything that isn't an envelope is taken to be a reply. If the variant gained a third type,
  // std::get would throw here, so a new type needs its own branch first.
  return ValidateReply(std::get<CaptureReply>(message));
}

}  // namespace Tracking::CaptureChecks
