#pragma once
// CaptureProtocol: the records of the capture worker protocol (version 4,
// JSON lines over the worker's standard streams), the request writer, the
// line decoder, and their mirror images used by the stand-in worker and by
// tests. Value types and pure functions; any thread.
//
//   std::string line;
//   WriteCaptureWorkerRequest({4, "1", ListAdaptersCommand{}}, line);
//   // line == {"Version":4,"RequestId":"1","Command":{"Operation":"ListAdapters"}}
//   std::optional<CaptureWorkerMessage> message = DecodeCaptureWorkerMessage(output_line);
//
// Decoding checks only the shape (tags, declared keys, JSON types, number
// ranges); lengths, counts, versions and decimal digits are the checks of
// CaptureChecks.hpp.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tracking::CaptureProtocol {

inline constexpr uint16_t kProtocolVersion = 4;

// --- System to worker ------------------------------------------------------

struct StartCommand {
  std::string RunId;
  std::string Adapter;
  bool ExitLag = false;
  friend bool operator==(const StartCommand&, const StartCommand&) = default;
};
struct StopCommand {
  std::string RunId;
  friend bool operator==(const StopCommand&, const StopCommand&) = default;
};
struct ListAdaptersCommand {
  friend bool operator==(const ListAdaptersCommand&, const ListAdaptersCommand&) = default;
};
struct ProbeAdapterCommand {
  bool ExitLag = false;
  friend bool operator==(const ProbeAdapterCommand&, const ProbeAdapterCommand&) = default;
};
struct ReadSignatureCommand {
  friend bool operator==(const ReadSignatureCommand&, const ReadSignatureCommand&) = default;
};
struct ShutdownCommand {
  friend bool operator==(const ShutdownCommand&, const ShutdownCommand&) = default;
};

// Tagged by "Operation"; the alternatives stand in declaration order.
using CaptureCommand = std::variant<StartCommand, StopCommand, ListAdaptersCommand,
                                    ProbeAdapterCommand, ReadSignatureCommand, ShutdownCommand>;

struct CaptureWorkerRequest {
  uint16_t Version = kProtocolVersion;
  std::string RequestId;
  CaptureCommand Command;
  friend bool operator==(const CaptureWorkerRequest&, const CaptureWorkerRequest&) = default;
};

// --- Worker to system ------------------------------------------------------

struct CaptureAdapter {
  std::string Id;
  std::string Name;
  bool Up = false;
  bool Loopback = false;
  friend bool operator==(const CaptureAdapter&, const CaptureAdapter&) = default;
};

struct AcknowledgedResult {
  friend bool operator==(const AcknowledgedResult&, const AcknowledgedResult&) = default;
};
struct SignatureResult {
  uint32_t Version = 0;
  friend bool operator==(const SignatureResult&, const SignatureResult&) = default;
};
struct AdaptersResult {
  std::vector<CaptureAdapter> Adapters;
  friend bool operator==(const AdaptersResult&, const AdaptersResult&) = default;
};
struct ProbeResult {
  std::optional<std::string> Adapter;
  std::string Packets;  // decimal text
  std::string Detail;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};
struct FailureResult {
  std::string Code;
  std::string Detail;
  bool Permanent = false;
  friend bool operator==(const FailureResult&, const FailureResult&) = default;
};

// Tagged by "Outcome".
using CaptureResult =
    std::variant<AcknowledgedResult, SignatureResult, AdaptersResult, ProbeResult, FailureResult>;

struct CaptureReply {
  uint16_t Version = kProtocolVersion;
  std::string RequestId;
  CaptureResult Result;
  friend bool operator==(const CaptureReply&, const CaptureReply&) = default;
};

enum class PickupBoundary { VerifiedInstance, UngroupedEntry };

struct PickupEntry {
  uint32_t ItemId = 0;
  std::string Quantity;  // decimal text
  friend bool operator==(const PickupEntry&, const PickupEntry&) = default;
};

struct ReadyEvent {
  friend bool operator==(const ReadyEvent&, const ReadyEvent&) = default;
};
struct PickupEvent {
  std::string Sequence;  // decimal text
  PickupBoundary Boundary = PickupBoundary::VerifiedInstance;
  std::vector<PickupEntry> Entries;
  friend bool operator==(const PickupEvent&, const PickupEvent&) = default;
};
struct StatusEvent {
  std::string Packets;  // decimal text
  friend bool operator==(const StatusEvent&, const StatusEvent&) = default;
};
struct HealthEvent {
  uint16_t ProductiveConnections = 0;
  std::string ProductiveClosed;    // decimal text
  std::string ProductiveReplaced;  // decimal text
  std::optional<std::string> LastProductivePacketAgeMilliseconds;  // decimal text
  friend bool operator==(const HealthEvent&, const HealthEvent&) = default;
};
struct FailureEvent {
  bool Permanent = false;
  std::string Detail;
  friend bool operator==(const FailureEvent&, const FailureEvent&) = default;
};
struct StoppedEvent {
  friend bool operator==(const StoppedEvent&, const StoppedEvent&) = default;
};

// Tagged by "Kind".
using CaptureEvent = std::variant<ReadyEvent, PickupEvent, StatusEvent, HealthEvent, FailureEvent,
                                  StoppedEvent>;

// One event of a capture run; the unit handed to the tracking engine.
struct CaptureEnvelope {
  uint16_t Version = kProtocolVersion;
  std::string RunId;
  CaptureEvent Event;
  friend bool operator==(const CaptureEnvelope&, const CaptureEnvelope&) = default;
};

// Tagged by "Message": "Reply" with "Reply", "Event" with "Envelope".
using CaptureWorkerMessage = std::variant<CaptureReply, CaptureEnvelope>;

// --- Names -----------------------------------------------------------------

std::string_view OperationName(const CaptureCommand& command);
std::string_view OutcomeName(const CaptureResult& result);
std::string_view KindName(const CaptureEvent& event);

// --- Writing and decoding --------------------------------------------------

// Appends the compact JSON of one request (keys in declaration order, the
// "Operation" tag first) without the line feed. Cannot fail.
void WriteCaptureWorkerRequest(const CaptureWorkerRequest& request, std::string& out);

// One line of worker output (without its line feed) as a message, or nullopt
// when the line breaks any decoding rule. The reason is not kept.
std::optional<CaptureWorkerMessage> DecodeCaptureWorkerMessage(std::string_view line);

// The worker's side, for the stand-in worker and for test fixtures: the
// compact JSON of one message (declaration order, tags first), and a request
// line read back by the same decoding rules.
void WriteCaptureWorkerMessage(const CaptureWorkerMessage& message, std::string& out);
std::optional<CaptureWorkerRequest> DecodeCaptureWorkerRequest(std::string_view line);

// --- Pickup entries --------------------------------------------------------

// The entries whose item is in the set, in order; no set or an empty set:
// none.
std::vector<PickupEntry> KeepEntriesInSet(const std::vector<PickupEntry>& entries,
                                          const std::optional<std::set<uint32_t>>& items);

// The compact JSON array of the entries, each as the pickup event writes it:
// "[" + {"ItemId":7,"Quantity":"2"} objects joined by "," + "]".
std::string WritePickupEntriesJson(const std::vector<PickupEntry>& entries);

}  // namespace Tracking::CaptureProtocol
