// CaptureProtocol: the JSON forms of the worker records, both directions.

#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include "Logic/Source/Overloaded.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace Tracking::CaptureProtocol {
namespace {

using Json::Value;

// Indexed by the variant's index(), so each table must keep the order of its variant's
// alternatives: ProbeAdapterCommand has index 3 and gives "ProbeAdapter". The decoders compare
// against their own literals, so a renamed tag must change in both places.
constexpr std::string_view kOperationNames[] = {"Start", "Stop", "ListAdapters", "ProbeAdapter",
                                                "ReadSignature", "Shutdown"};
constexpr std::string_view kOutcomeNames[] = {"Acknowledged", "Signature", "Adapters", "Probe",
                                              "Failure"};
constexpr std::string_view kKindNames[] = {"Ready", "Pickup", "Status", "Health", "Failure", "Stopped"};
// Serves both directions: the position of a name is the numeric value of its PickupBoundary
// enumerator. Reordering either one alone changes what is written and read.
constexpr std::string_view kBoundaryNames[] = {"VerifiedInstance", "UngroupedEntry"};

// Reads the fields of one record object. Any miss clears `Ok`; the caller
// tests it once at the end. Keys outside the declared set fail at Open.
class Fields {
 public:
  // Refuses a non-object and undeclared keys, but doesn't notice a missing key; that shows up when
  // the getter asks for it. The returned Fields keeps a pointer into `value`, which must therefore
  // outlive it.
  static std::optional<Fields> Open(const Value& value, std::initializer_list<std::string_view> keys) {
    const Json::Object* object = value.AsObject();
    if (!object) return std::nullopt;
    for (const Json::Member& member : *object)
      if (std::find(keys.begin(), keys.end(), member.Key) == keys.end()) return std::nullopt;
    return Fields(*object);
  }

  // Only an absent key counts as a miss here. A key that is present with a JSON null still yields
  // a pointer, and the typed getters then refuse it.
  const Value* Get(std::string_view key) {
    const Value* value = object_->Find(key);
    if (!value) Ok = false;
    return value;
  }
  // After a miss the result is an empty string, which looks the same as a real empty text. Only Ok
  // tells them apart, so a record must not be used before Ok has been tested.
  std::string Text(std::string_view key) {
    const Value* value = Get(key);
    if (!value || !value->AsString()) return Miss<std::string>();
    return *value->AsString();
  }
  // Looks the key up directly instead of through Get, because absence is allowed: a missing key
  // and a null both give nullopt and leave Ok alone. A value of another type, such as a number, is
  // still a miss.
  std::optional<std::string> OptionalText(std::string_view key) {
    const Value* value = object_->Find(key);
    if (!value || value->IsNull()) return std::nullopt;
    if (!value->AsString()) return Miss<std::optional<std::string>>();
    return *value->AsString();
  }
  bool Flag(std::string_view key) {
    const Value* value = Get(key);
    if (!value || !value->AsBool()) return Miss<bool>();
    return *value->AsBool();
  }
  // A JSON integer without fraction or exponent, 0 to `max`.
  uint64_t Number(std::string_view key, uint64_t max) {
    // The bound is tested before the callers narrow the result. With a max of 65535, the value
    // 70000 is a miss instead of being cut to 4464 by the cast to uint16_t.
    const Value* value = Get(key);
    if (!value || !value->AsUnsigned() || *value->AsUnsigned() > max) return Miss<uint64_t>();
    return *value->AsUnsigned();
  }
  // The index of the tag's name in `names`, or nullopt.
  template <size_t N>
  std::optional<size_t> Tag(std::string_view key, const std::string_view (&names)[N]) {
    // Names must match exactly, including case. An unknown name is a miss just like a missing key
    // or a value that isn't a string.
    const Value* value = Get(key);
    if (!value || !value->AsString()) return Miss<std::optional<size_t>>();
    for (size_t i = 0; i < N; ++i)
      if (names[i] == *value->AsString()) return i;
    return Miss<std::optional<size_t>>();
  }

  // Goes from true to false and never back, so one test after the last getter covers all fields
  // read before it, in whatever order they were read.
  bool Ok = true;

 private:
  explicit Fields(const Json::Object& object) : object_(&object) {}
  // Records the miss and returns a value-initialized placeholder (empty text, false, 0 or
  // nullopt), which lets a caller build the whole record in one expression before testing Ok.
  template <class T>
  T Miss() {
    Ok = false;
    return T{};
  }
  const Json::Object* object_;
};

// The last step of a record decoder: turns the collected Ok into a value or nullopt. Naming T
// explicitly, as in Done<CaptureResult>, also converts the concrete record into its variant. Call
// it after the last getter, since later misses would go unseen.
template <class T>
std::optional<T> Done(const Fields& fields, T value) {
  if (!fields.Ok) return std::nullopt;
  return value;
}

// These limits match the width of the fields the numbers are cast to. Tighter protocol limits
// belong to CaptureChecks.
constexpr uint64_t kMaxU16 = std::numeric_limits<uint16_t>::max();
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Used for each element of the "Adapters" array; all four keys are required, and one bad element
// makes DecodeResult refuse the whole reply.
std::optional<CaptureAdapter> DecodeAdapter(const Value& value) {
  auto fields = Fields::Open(value, {"Id", "Name", "Up", "Loopback"});
  if (!fields) return std::nullopt;
  CaptureAdapter adapter{fields->Text("Id"), fields->Text("Name"), fields->Flag("Up"),
                         fields->Flag("Loopback")};
  return Done(*fields, std::move(adapter));
}

// The outcome is read straight from the value first, because the set of permitted keys depends on
// it. Each branch then opens the object with its own set, which must include "Outcome" or the tag
// itself would be refused as undeclared.
std::optional<CaptureResult> DecodeResult(const Value& value) {
  const Value* tag = value.Find("Outcome");
  if (!tag || !tag->AsString()) return std::nullopt;
  const std::string& outcome = *tag->AsString();
  if (outcome == "Acknowledged") {
    // Opened only for its key check: an acknowledgement with an extra key beside the tag is
    // refused.
    if (!Fields::Open(value, {"Outcome"})) return std::nullopt;
    return AcknowledgedResult{};
  }
  if (outcome == "Signature") {
    auto fields = Fields::Open(value, {"Outcome", "Version"});
    if (!fields) return std::nullopt;
    // This "Version" is a 32-bit value inside the result, separate from the 16-bit protocol
    // version that DecodeReply reads.
    SignatureResult result{static_cast<uint32_t>(fields->Number("Version", kMaxU32))};
    return Done<CaptureResult>(*fields, result);
  }
  if (outcome == "Adapters") {
    auto fields = Fields::Open(value, {"Outcome", "Adapters"});
    if (!fields) return std::nullopt;
    const Value* list = fields->Get("Adapters");
    // Returns at once rather than relying on Ok, because the array is dereferenced on the
    // following lines.
    if (!list || !list->AsArray()) return std::nullopt;
    AdaptersResult result;
    result.Adapters.reserve(list->AsArray()->size());
    for (const Value& item : *list->AsArray()) {
      auto adapter = DecodeAdapter(item);
      if (!adapter) return std::nullopt;
      result.Adapters.push_back(std::move(*adapter));
    }
    return Done<CaptureResult>(*fields, std::move(result));
  }
  if (outcome == "Probe") {
    auto fields = Fields::Open(value, {"Outcome", "Adapter", "Packets", "Detail"});
    if (!fields) return std::nullopt;
    // "Adapter" may be null or absent and then stays nullopt. "Packets" and "Detail" must be
    // strings, though whether "Packets" holds digits isn't tested here.
    ProbeResult result{fields->OptionalText("Adapter"), fields->Text("Packets"), fields->Text("Detail")};
    return Done<CaptureResult>(*fields, std::move(result));
  }
  if (outcome == "Failure") {
    auto fields = Fields::Open(value, {"Outcome", "Code", "Detail", "Permanent"});
    if (!fields) return std::nullopt;
    FailureResult result{fields->Text("Code"), fields->Text("Detail"), fields->Flag("Permanent")};
    return Done<CaptureResult>(*fields, std::move(result));
  }
  return std::nullopt;
}

// The item id is a JSON number while the quantity is text, so {"ItemId":7,"Quantity":"2"} decodes
// and {"ItemId":7,"Quantity":2} is refused.
std::optional<PickupEntry> DecodeEntry(const Value& value) {
  auto fields = Fields::Open(value, {"ItemId", "Quantity"});
  if (!fields) return std::nullopt;
  PickupEntry entry{static_cast<uint32_t>(fields->Number("ItemId", kMaxU32)), fields->Text("Quantity")};
  return Done(*fields, std::move(entry));
}

// Takes the Fields that DecodeEvent has already opened, by reference, so key checking is done and
// misses gather in the same Ok that Done tests at the end.
std::optional<CaptureEvent> DecodePickup(Fields& fields) {
  PickupEvent event;
  event.Sequence = fields.Text("Sequence");
  const auto boundary = fields.Tag("Boundary", kBoundaryNames);
  // The 0 is only a placeholder. A bad boundary has already cleared Ok, so the event is refused at
  // the end and never passes as VerifiedInstance. A found index is 0 or 1, both of them
  // enumerators.
  event.Boundary = static_cast<PickupBoundary>(boundary.value_or(0));
  const Value* list = fields.Get("Entries");
  if (!list || !list->AsArray()) return std::nullopt;
  event.Entries.reserve(list->AsArray()->size());
  for (const Value& item : *list->AsArray()) {
    auto entry = DecodeEntry(item);
    if (!entry) return std::nullopt;
    event.Entries.push_back(std::move(*entry));
  }
  return Done<CaptureEvent>(fields, std::move(event));
}

// Works like DecodeResult: "Kind" selects the key set, then the fields are read. An unknown kind
// falls through to nullopt, so a new event needs a branch here as well as a variant alternative, a
// kKindNames entry and, if it has fields, a writer branch.
std::optional<CaptureEvent> DecodeEvent(const Value& value) {
  const Value* tag = value.Find("Kind");
  if (!tag || !tag->AsString()) return std::nullopt;
  const std::string& kind = *tag->AsString();
  if (kind == "Ready" || kind == "Stopped") {
    if (!Fields::Open(value, {"Kind"})) return std::nullopt;
    return kind == "Ready" ? CaptureEvent(ReadyEvent{}) : CaptureEvent(StoppedEvent{});
  }
  if (kind == "Pickup") {
    auto fields = Fields::Open(value, {"Kind", "Sequence", "Boundary", "Entries"});
    return fields ? DecodePickup(*fields) : std::nullopt;
  }
  if (kind == "Status") {
    auto fields = Fields::Open(value, {"Kind", "Packets"});
    if (!fields) return std::nullopt;
    StatusEvent event{fields->Text("Packets")};
    return Done<CaptureEvent>(*fields, std::move(event));
  }
  if (kind == "Health") {
    auto fields = Fields::Open(value, {"Kind", "ProductiveConnections", "ProductiveClosed",
                                       "ProductiveReplaced", "LastProductivePacketAgeMilliseconds"});
    if (!fields) return std::nullopt;
    // Accepts up to 65535 connections, the range of the field; the protocol's limit of 8 is
    // declared in CaptureChecks. The closed and replaced counts are required texts, while the
    // packet age may be null or absent.
    HealthEvent event{static_cast<uint16_t>(fields->Number("ProductiveConnections", kMaxU16)),
                      fields->Text("ProductiveClosed"), fields->Text("ProductiveReplaced"),
                      fields->OptionalText("LastProductivePacketAgeMilliseconds")};
    return Done<CaptureEvent>(*fields, std::move(event));
  }
  if (kind == "Failure") {
    auto fields = Fields::Open(value, {"Kind", "Permanent", "Detail"});
    if (!fields) return std::nullopt;
    FailureEvent event{fields->Flag("Permanent"), fields->Text("Detail")};
    return Done<CaptureEvent>(*fields, std::move(event));
  }
  return std::nullopt;
}

// Decodes from the outside in: the header fields first, then the nested result. A version other
// than 4 still decodes, since only its range is tested here.
std::optional<CaptureWorkerMessage> DecodeReply(const Value& value) {
  auto fields = Fields::Open(value, {"Version", "RequestId", "Result"});
  if (!fields) return std::nullopt;
  const auto version = static_cast<uint16_t>(fields->Number("Version", kMaxU16));
  std::string request_id = fields->Text("RequestId");
  const Value* result_value = fields->Get("Result");
  // Must come before the dereference below: result_value is null when "Result" is missing, and Get
  // has cleared Ok in that case.
  if (!fields->Ok) return std::nullopt;
  auto result = DecodeResult(*result_value);
  if (!result) return std::nullopt;
  return CaptureReply{version, std::move(request_id), std::move(*result)};
}

// Mirrors DecodeReply, with a run id in place of the request id and an event in place of the
// result. The same early Ok test guards event_value against null.
std::optional<CaptureWorkerMessage> DecodeEnvelope(const Value& value) {
  auto fields = Fields::Open(value, {"Version", "RunId", "Event"});
  if (!fields) return std::nullopt;
  const auto version = static_cast<uint16_t>(fields->Number("Version", kMaxU16));
  std::string run_id = fields->Text("RunId");
  const Value* event_value = fields->Get("Event");
  if (!fields->Ok) return std::nullopt;
  auto event = DecodeEvent(*event_value);
  if (!event) return std::nullopt;
  return CaptureEnvelope{version, std::move(run_id), std::move(*event)};
}

// The worker's side of WriteCommand. Commands with fields have their own branches; the others
// share the key check after them.
std::optional<CaptureCommand> DecodeCommand(const Value& value) {
  const Value* tag = value.Find("Operation");
  if (!tag || !tag->AsString()) return std::nullopt;
  const std::string& operation = *tag->AsString();
  if (operation == "Start") {
    auto fields = Fields::Open(value, {"Operation", "RunId", "Adapter", "ExitLag"});
    if (!fields) return std::nullopt;
    StartCommand command{fields->Text("RunId"), fields->Text("Adapter"), fields->Flag("ExitLag")};
    return Done<CaptureCommand>(*fields, std::move(command));
  }
  if (operation == "Stop") {
    auto fields = Fields::Open(value, {"Operation", "RunId"});
    if (!fields) return std::nullopt;
    StopCommand command{fields->Text("RunId")};
    return Done<CaptureCommand>(*fields, std::move(command));
  }
  if (operation == "ProbeAdapter") {
    auto fields = Fields::Open(value, {"Operation", "ExitLag"});
    if (!fields) return std::nullopt;
    ProbeAdapterCommand command{fields->Flag("ExitLag")};
    return Done<CaptureCommand>(*fields, command);
  }
  // The remaining operations carry no fields, so a single check for "Operation" alone serves them.
  // An unknown operation ends in nullopt whether or not it has other keys.
  if (!Fields::Open(value, {"Operation"})) return std::nullopt;
  if (operation == "ListAdapters") return ListAdaptersCommand{};
  if (operation == "ReadSignature") return ReadSignatureCommand{};
  if (operation == "Shutdown") return ShutdownCommand{};
  return std::nullopt;
}

// --- Writers ---------------------------------------------------------------

void WriteCommand(const CaptureCommand& command, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("Operation");
  writer.String(OperationName(command));
  // The catch-all branch writes nothing for commands without fields. It also accepts a new
  // alternative without complaint, so a command that gains fields needs its own branch here, and
  // matching keys in DecodeCommand.
  std::visit(Logic::Overloaded{
                 [&](const StartCommand& start) {
                   writer.Key("RunId");
                   writer.String(start.RunId);
                   writer.Key("Adapter");
                   writer.String(start.Adapter);
                   writer.Key("ExitLag");
                   writer.Bool(start.ExitLag);
                 },
                 [&](const StopCommand& stop) {
                   writer.Key("RunId");
                   writer.String(stop.RunId);
                 },
                 [&](const ProbeAdapterCommand& probe) {
                   writer.Key("ExitLag");
                   writer.Bool(probe.ExitLag);
                 },
                 [](const auto&) {},
             },
             command);
  writer.EndObject();
}

// Writes one key with its string value; key and value must go out as a pair inside an open object.
void WriteText(Json::Writer& writer, std::string_view key, std::string_view text) {
  writer.Key(key);
  writer.String(text);
}

void WriteResult(const CaptureResult& result, Json::Writer& writer) {
  writer.StartObject();
  WriteText(writer, "Outcome", OutcomeName(result));
  // Has no catch-all branch, so a new result alternative won't compile until its fields are
  // written here.
  std::visit(Logic::Overloaded{
                 [](const AcknowledgedResult&) {},
                 [&](const SignatureResult& signature) {
                   writer.Key("Version");
                   writer.Unsigned(signature.Version);
                 },
                 [&](const AdaptersResult& adapters) {
                   writer.Key("Adapters");
                   writer.StartArray();
                   for (const CaptureAdapter& adapter : adapters.Adapters) {
                     writer.StartObject();
                     WriteText(writer, "Id", adapter.Id);
                     WriteText(writer, "Name", adapter.Name);
                     writer.Key("Up");
                     writer.Bool(adapter.Up);
                     writer.Key("Loopback");
                     writer.Bool(adapter.Loopback);
                     writer.EndObject();
                   }
                   writer.EndArray();
                 },
                 [&](const ProbeResult& probe) {
                   writer.Key("Adapter");
                   // A missing adapter is written as an explicit null, keeping the key in the
                   // object. OptionalText reads that null back as nullopt, so the record survives
                   // a round trip.
                   probe.Adapter ? writer.String(*probe.Adapter) : writer.Null();
                   WriteText(writer, "Packets", probe.Packets);
                   WriteText(writer, "Detail", probe.Detail);
                 },
                 [&](const FailureResult& failure) {
                   WriteText(writer, "Code", failure.Code);
                   WriteText(writer, "Detail", failure.Detail);
                   writer.Key("Permanent");
                   writer.Bool(failure.Permanent);
                 },
             },
             result);
  writer.EndObject();
}

// Shared by WriteEvent and WritePickupEntriesJson, so both give the same form for the same
// entries. An empty list becomes an empty array.
void WritePickupEntries(const std::vector<PickupEntry>& entries, Json::Writer& writer) {
  writer.StartArray();
  for (const PickupEntry& entry : entries) {
    writer.StartObject();
    writer.Key("ItemId");
    writer.Unsigned(entry.ItemId);
    WriteText(writer, "Quantity", entry.Quantity);
    writer.EndObject();
  }
  writer.EndArray();
}

void WriteEvent(const CaptureEvent& event, Json::Writer& writer) {
  writer.StartObject();
  WriteText(writer, "Kind", KindName(event));
  // Ready and Stopped have no fields and end in the catch-all branch, leaving an object with just
  // "Kind". As in WriteCommand, a new event with fields must get its own branch.
  std::visit(Logic::Overloaded{
                 [&](const PickupEvent& pickup) {
                   WriteText(writer, "Sequence", pickup.Sequence);
                   // Indexes the table directly, so Boundary must hold one of the two declared
                   // enumerators; UngroupedEntry has value 1 and writes "UngroupedEntry".
                   WriteText(writer, "Boundary", kBoundaryNames[static_cast<size_t>(pickup.Boundary)]);
                   writer.Key("Entries");
                   WritePickupEntries(pickup.Entries, writer);
                 },
                 [&](const StatusEvent& status) { WriteText(writer, "Packets", status.Packets); },
                 [&](const HealthEvent& health) {
                   writer.Key("ProductiveConnections");
                   writer.Unsigned(health.ProductiveConnections);
                   WriteText(writer, "ProductiveClosed", health.ProductiveClosed);
                   WriteText(writer, "ProductiveReplaced", health.ProductiveReplaced);
                   writer.Key("LastProductivePacketAgeMilliseconds");
                   // Nullopt becomes null, distinct from the text "0", which means an age of zero
                   // milliseconds.
                   health.LastProductivePacketAgeMilliseconds
                       ? writer.String(*health.LastProductivePacketAgeMilliseconds)
                       : writer.Null();
                 },
                 [&](const FailureEvent& failure) {
                   writer.Key("Permanent");
                   writer.Bool(failure.Permanent);
                   WriteText(writer, "Detail", failure.Detail);
                 },
                 [](const auto&) {},
             },
             event);
  writer.EndObject();
}

}  // namespace

// The three name functions look up the active alternative's index, so they need a variant that
// holds a value. The returned views point at static text and stay valid for the whole program.
std::string_view OperationName(const CaptureCommand& command) { return kOperationNames[command.index()]; }
std::string_view OutcomeName(const CaptureResult& result) { return kOutcomeNames[result.index()]; }
std::string_view KindName(const CaptureEvent& event) { return kKindNames[event.index()]; }

// Writes whatever the record holds, without testing it; version and identity rules must be applied
// beforehand with ValidateCaptureWorkerRequest.
void WriteCaptureWorkerRequest(const CaptureWorkerRequest& request, std::string& out) {
  Json::Writer writer(out);
  writer.StartObject();
  writer.Key("Version");
  writer.Unsigned(request.Version);
  WriteText(writer, "RequestId", request.RequestId);
  writer.Key("Command");
  WriteCommand(request.Command, writer);
  writer.EndObject();
}

// Parses the line, picks the payload key from "Message", then hands the payload to DecodeReply or
// DecodeEnvelope. An "Event" message that carries "Reply" in place of "Envelope" is refused by the
// key check. The parsed document must live until the payload decoder returns, because the Fields
// objects point into it.
std::optional<CaptureWorkerMessage> DecodeCaptureWorkerMessage(std::string_view line) {
  auto document = Json::ParseStrictJson(line);
  if (!document) return std::nullopt;
  const Value* tag = document->Find("Message");
  if (!tag || !tag->AsString()) return std::nullopt;
  if (*tag->AsString() == "Reply") {
    auto fields = Fields::Open(*document, {"Message", "Reply"});
    // A refused object and a missing payload both become a null pointer, so one test covers them
    // and Ok needn't be read.
    const Value* reply = fields ? fields->Get("Reply") : nullptr;
    return reply ? DecodeReply(*reply) : std::nullopt;
  }
  if (*tag->AsString() == "Event") {
    auto fields = Fields::Open(*document, {"Message", "Envelope"});
    const Value* envelope = fields ? fields->Get("Envelope") : nullptr;
    return envelope ? DecodeEnvelope(*envelope) : std::nullopt;
  }
  return std::nullopt;
}

// Produces the two-level form that DecodeCaptureWorkerMessage reads: an outer object with the tag,
// and the payload under a key that depends on it.
void WriteCaptureWorkerMessage(const CaptureWorkerMessage& message, std::string& out) {
  Json::Writer writer(out);
  writer.StartObject();
  if (const auto* reply = std::get_if<CaptureReply>(&message)) {
    WriteText(writer, "Message", "Reply");
    writer.Key("Reply");
    writer.StartObject();
    writer.Key("Version");
    writer.Unsigned(reply->Version);
    WriteText(writer, "RequestId", reply->RequestId);
    writer.Key("Result");
    WriteResult(reply->Result, writer);
    writer.EndObject();
  } else {
    // Relies on the variant having just two alternatives. With a third, std::get would throw
    // std::bad_variant_access here.
    const auto& envelope = std::get<CaptureEnvelope>(message);
    WriteText(writer, "Message", "Event");
    writer.Key("Envelope");
    writer.StartObject();
    writer.Key("Version");
    writer.Unsigned(envelope.Version);
    WriteText(writer, "RunId", envelope.RunId);
    writer.Key("Event");
    WriteEvent(envelope.Event, writer);
    writer.EndObject();
  }
  writer.EndObject();
}

// Reads the form written by WriteCaptureWorkerRequest. Requests have no "Message" wrapper, since
// they come in one kind, so the top-level object is opened directly.
std::optional<CaptureWorkerRequest> DecodeCaptureWorkerRequest(std::string_view line) {
  auto document = Json::ParseStrictJson(line);
  if (!document) return std::nullopt;
  auto fields = Fields::Open(*document, {"Version", "RequestId", "Command"});
  if (!fields) return std::nullopt;
  const auto version = static_cast<uint16_t>(fields->Number("Version", kMaxU16));
  std::string request_id = fields->Text("RequestId");
  const Value* command_value = fields->Get("Command");
  // Guards the dereference of command_value, which is null when "Command" is missing.
  if (!fields->Ok) return std::nullopt;
  auto command = DecodeCommand(*command_value);
  if (!command) return std::nullopt;
  return CaptureWorkerRequest{version, std::move(request_id), std::move(*command)};
}

std::vector<PickupEntry> KeepEntriesInSet(const std::vector<PickupEntry>& entries,
                                          const std::optional<std::set<uint32_t>>& items) {
  std::vector<PickupEntry> kept;
  // Having no set selects nothing; it doesn't mean that every item is wanted.
  if (!items) return kept;
  // Filters without merging. With the set {7}, entries 7 x "2", 9 x "1", 7 x "3" give 7 x "2", 7 x
  // "3": repeated items stay separate and quantities are untouched.
  for (const PickupEntry& entry : entries) {
    if (items->contains(entry.ItemId)) kept.push_back(entry);
  }
  return kept;
}

std::string WritePickupEntriesJson(const std::vector<PickupEntry>& entries) {
  std::string out;
  Json::Writer writer(out);
  WritePickupEntries(entries, writer);
  return out;
}

}  // namespace Tracking::CaptureProtocol
