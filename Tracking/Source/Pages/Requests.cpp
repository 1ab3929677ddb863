// Requests: the request names and the two-pass reader.

#include "Tracking/Source/Pages/Requests.hpp"

#include "Logic/Source/EnumNames.hpp"
#include "Tracking/Source/Pages/ConfigRecords.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"

#include <span>
#include <utility>

namespace Tracking::Requests {

namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::Tagged;

// Turns the JSON of one page command into a typed CommandRequest. SplitTagged determines the
// variant from "Action", ReadCommandRequest picks a reader by that variant, and the reader ends in
// ReadVariant, which creates the request struct and lets DecodeVariant hand it the members one at
// a time by index. Readers that serve several kinds tell them apart by the plain variant number,
// so those numbers, RequestKind and kActionNames have to stay in step. The first error ends the
// read, and no partly filled request gets out.
constexpr JsonRecords::TaggedShape kRequestShape{"CommandRequest", "Action", kActionNames};

// In this and the following tables, the position of an entry is the index `f` that the reading
// callback tests.
constexpr Field kLoadHistoryFields[] = {{"Id"}, {"ReplaceCurrent"}};
constexpr Field kIdFields[] = {{"Id"}};
constexpr Field kSpotFields[] = {{"SpotId"}};
constexpr Field kEnabledFields[] = {{"Enabled"}};
constexpr Field kBuffFields[] = {{"BuffIds"}};
constexpr Field kPickupFields[] = {{"Epoch"}, {"Sequence"}, {"ItemId"}, {"Quantity"}};
constexpr Field kQuantityFields[] = {{"ItemId"}, {"Quantity", Presence::OptionalKey}};
constexpr Field kEditFields[] = {
    {"ItemId"}, {"Quantity", Presence::OptionalKey}, {"UnitPrice", Presence::OptionalKey}};
constexpr Field kCountFields[] = {{"Count", Presence::OptionalKey}};
constexpr Field kConfigureFields[] = {{"Config"}};
// The same two members as kQuantityFields, but here Quantity must be present.
constexpr Field kDevelopmentFields[] = {{"ItemId"}, {"Quantity"}};
constexpr Field kHudFields[] = {{"X"}, {"Y"}, {"Monitor", Presence::OptionalKey}};

// Reads the members of `tagged` as variant T: `read(request, field, value)`
// fills one field.
template <class T, class ReadField>
Decoded<CommandRequest> ReadVariant(const Tagged& tagged, std::span<const Field> fields, ReadField read) {
  // An optional member that the command leaves out keeps what default construction gave it here.
  T request;
  const JsonRecords::RecordShape shape{"", fields};
  TRY_VOID(JsonRecords::DecodeVariant(tagged, shape, [&](size_t field, const Json::Value& value) {
    return read(request, field, value);
  }));
  // Naming the alternative outright keeps a conversion between request types from selecting
  // another one.
  return CommandRequest(std::in_place_type<T>, std::move(request));
}

// For kinds without members: the field list is empty, so the callback has nothing to store and is
// there only to fit ReadVariant.
template <class T>
Decoded<CommandRequest> ReadUnit(const Tagged& tagged) {
  return ReadVariant<T>(tagged, {}, [](T&, size_t, const Json::Value&) -> Decoded<void> { return {}; });
}

Decoded<std::vector<std::string>> ReadTexts(const Json::Value& value) {
  return JsonRecords::ReadList(value, JsonRecords::ReadString);
}

// Number 1 is DeleteHistory and any other number is read as LoadHistory, so the dispatcher may
// send only these two kinds here.
Decoded<CommandRequest> ReadHistoryRequest(const Tagged& tagged) {
  if (tagged.Variant == 1) {
    return ReadVariant<DeleteHistory>(tagged, kIdFields, [](DeleteHistory& r, size_t, const Json::Value& v) -> Decoded<void> {
      r.Id = TRY(JsonRecords::ReadString(v));
      return {};
    });
  }
  return ReadVariant<LoadHistory>(tagged, kLoadHistoryFields, [](LoadHistory& r, size_t f, const Json::Value& v) -> Decoded<void> {
    // An index without a matching `if` would be accepted and its value dropped, so a new entry in
    // kLoadHistoryFields needs a line here too. The same holds for the other callbacks that test
    // `f`.
    if (f == 0) r.Id = TRY(JsonRecords::ReadString(v));
    if (f == 1) r.ReplaceCurrent = TRY(JsonRecords::ReadBool(v));
    return {};
  });
}

// Number 2 is SelectSpot and 3 is SetAutoSpotDetection; what remains is taken as SetSelectedBuffs.
// Renumbering RequestKind without changing these tests would read a command against the wrong
// field list.
Decoded<CommandRequest> ReadSelectionRequest(const Tagged& tagged) {
  if (tagged.Variant == 2) {
    return ReadVariant<SelectSpot>(tagged, kSpotFields, [](SelectSpot& r, size_t, const Json::Value& v) -> Decoded<void> {
      r.SpotId = TRY(JsonRecords::ReadString(v));
      return {};
    });
  }
  if (tagged.Variant == 3) {
    return ReadVariant<SetAutoSpotDetection>(tagged, kEnabledFields,
                                             [](SetAutoSpotDetection& r, size_t, const Json::Value& v) -> Decoded<void> {
                                               r.Enabled = TRY(JsonRecords::ReadBool(v));
                                               return {};
                                             });
  }
  return ReadVariant<SetSelectedBuffs>(tagged, kBuffFields, [](SetSelectedBuffs& r, size_t, const Json::Value& v) -> Decoded<void> {
    r.BuffIds = TRY(ReadTexts(v));
    return {};
  });
}

// Epoch, Sequence and Quantity are taken as text and not parsed here, so a Quantity of "abc" gets
// through this reader; whoever uses the request has to parse them. ItemId alone is read as a
// number.
Decoded<CommandRequest> ReadPickup(const Tagged& tagged) {
  return ReadVariant<Pickup>(tagged, kPickupFields, [](Pickup& r, size_t f, const Json::Value& v) -> Decoded<void> {
    if (f == 0) r.Epoch = TRY(JsonRecords::ReadString(v));
    if (f == 1) r.Sequence = TRY(JsonRecords::ReadString(v));
    if (f == 2) r.ItemId = TRY(JsonRecords::ReadU32(v));
    if (f == 3) r.Quantity = TRY(JsonRecords::ReadString(v));
    return {};
  });
}

// Numbers 11, 12 and 13 are SetLootQuantity, EditLoot and SetMonsterCount; the last return takes
// the remaining kind, DevelopmentLoot. A further loot kind needs its own test before that return.
Decoded<CommandRequest> ReadLootRequest(const Tagged& tagged) {
  if (tagged.Variant == 11) {
    return ReadVariant<SetLootQuantity>(tagged, kQuantityFields, [](SetLootQuantity& r, size_t f, const Json::Value& v) -> Decoded<void> {
      if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
      if (f == 1) r.Quantity = TRY(RecordFields::ReadOptionalText(v));
      return {};
    });
  }
  if (tagged.Variant == 12) {
    return ReadVariant<EditLoot>(tagged, kEditFields, [](EditLoot& r, size_t f, const Json::Value& v) -> Decoded<void> {
      if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
      if (f == 1) r.Quantity = TRY(RecordFields::ReadOptionalText(v));
      if (f == 2) r.UnitPrice = TRY(RecordFields::ReadOptionalText(v));
      return {};
    });
  }
  if (tagged.Variant == 13) {
    return ReadVariant<SetMonsterCount>(tagged, kCountFields, [](SetMonsterCount& r, size_t, const Json::Value& v) -> Decoded<void> {
      r.Count = TRY(RecordFields::ReadOptionalText(v));
      return {};
    });
  }
  return ReadVariant<DevelopmentLoot>(tagged, kDevelopmentFields, [](DevelopmentLoot& r, size_t f, const Json::Value& v) -> Decoded<void> {
    if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
    if (f == 1) r.Quantity = TRY(JsonRecords::ReadString(v));
    return {};
  });
}

Decoded<CommandRequest> ReadConfigure(const Tagged& tagged) {
  return ReadVariant<Configure>(tagged, kConfigureFields, [](Configure& r, size_t, const Json::Value& v) -> Decoded<void> {
    // Errors of the nested settings reader pass through unchanged, so a refusal names the settings
    // field at fault.
    r.Config = TRY(ConfigRecords::ReadTrackingConfig(v));
    return {};
  });
}

Decoded<CommandRequest> ReadHudPosition(const Tagged& tagged) {
  return ReadVariant<SetHudPosition>(tagged, kHudFields, [](SetHudPosition& r, size_t f, const Json::Value& v) -> Decoded<void> {
    // Signed, because on a desktop with several monitors, positions left of or above the primary
    // one are negative.
    if (f == 0) r.X = TRY(JsonRecords::ReadI32(v));
    if (f == 1) r.Y = TRY(JsonRecords::ReadI32(v));
    if (f == 2) r.Monitor = TRY(RecordFields::ReadOptionalText(v));
    return {};
  });
}

}  // namespace

std::string_view ActionName(RequestKind kind) { return Logic::EnumNames::NameOf(kActionNames, kind); }

Decoded<CommandRequest> ReadCommandRequest(const Json::Value& value) {
  // An unknown or malformed action returns here, before the number is cast to RequestKind.
  const Tagged tagged = TRY(JsonRecords::SplitTagged(value, kRequestShape));
  // There is no default case, so a compiler that checks enum switches can point out a kind added
  // without a reader. The return after the switch gives the function a value on every path.
  switch (static_cast<RequestKind>(tagged.Variant)) {
    case RequestKind::LoadHistory:
    case RequestKind::DeleteHistory: return ReadHistoryRequest(tagged);
    case RequestKind::SelectSpot:
    case RequestKind::SetAutoSpotDetection:
    case RequestKind::SetSelectedBuffs: return ReadSelectionRequest(tagged);
    case RequestKind::Pickup: return ReadPickup(tagged);
    case RequestKind::Read: return ReadUnit<Read>(tagged);
    case RequestKind::Start: return ReadUnit<Start>(tagged);
    case RequestKind::Pause: return ReadUnit<Pause>(tagged);
    case RequestKind::Reset: return ReadUnit<Reset>(tagged);
    case RequestKind::Save: return ReadUnit<Save>(tagged);
    case RequestKind::SetLootQuantity:
    case RequestKind::EditLoot:
    case RequestKind::SetMonsterCount:
    case RequestKind::DevelopmentLoot: return ReadLootRequest(tagged);
    case RequestKind::Configure: return ReadConfigure(tagged);
    case RequestKind::SetHudPosition: return ReadHudPosition(tagged);
    case RequestKind::RetryStorage: return ReadUnit<RetryStorage>(tagged);
    case RequestKind::Close: return ReadUnit<Close>(tagged);
  }
  return ReadUnit<Close>(tagged);  // Not reached: SplitTagged names a known variant.
}

}  // namespace Tracking::Requests
