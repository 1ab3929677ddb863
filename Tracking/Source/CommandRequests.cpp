// CommandRequests: variant names and the two-pass reader.

#include "Tracking/Source/CommandRequests.hpp"

#include <array>

namespace Tracking::CommandRequests {

namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

// Turns a parsed JSON object into one of the request variants, and gives a variant its name back.
// ReadCommandRequest splits off the tag, then its switch picks a field table and a setter, and
// ReadVariant runs the setter through DecodeVariant for the members. One index ties everything
// together: the position in this array must equal the case label in the switch and the position in
// the CommandRequest variant. For example, "Pickup" is entry 5, case 5 and alternative 5.
// Inserting or moving a name means changing all three together.
constexpr std::array<std::string_view, 19> kActions = {
    "LoadHistory", "DeleteHistory", "SelectSpot",      "SetAutoSpotDetection", "SetSelectedBuffs",
    "Pickup",      "Read",          "Start",           "Pause",                "Reset",
    "Save",        "SetLootQuantity", "EditLoot",      "SetMonsterCount",      "Configure",
    "DevelopmentLoot", "SetHudPosition", "RetryStorage", "Close"};

// In these tables the position of a field is the number its setter receives as `f`: here 0 is Id
// and 1 is ReplaceCurrent. Reordering a table without its setter would store values in the wrong
// members.
constexpr Field kLoadHistory[] = {{"Id"}, {"ReplaceCurrent"}};
constexpr Field kId[] = {{"Id"}};
constexpr Field kSpotId[] = {{"SpotId"}};
constexpr Field kEnabled[] = {{"Enabled"}};
constexpr Field kBuffIds[] = {{"BuffIds"}};
constexpr Field kPickup[] = {{"Epoch"}, {"Sequence"}, {"ItemId"}, {"Quantity"}};
// A key marked OptionalKey may be left out; the setter is then not run for it and the member keeps
// its initial empty optional.
constexpr Field kSetLootQuantity[] = {{"ItemId"}, {"Quantity", Presence::OptionalKey}};
constexpr Field kEditLoot[] = {{"ItemId"}, {"Quantity", Presence::OptionalKey}, {"UnitPrice", Presence::OptionalKey}};
constexpr Field kCount[] = {{"Count", Presence::OptionalKey}};
constexpr Field kConfig[] = {{"Config"}};
// Same keys as kSetLootQuantity, but Quantity is not marked optional, so the two can't share a
// table.
constexpr Field kDevelopmentLoot[] = {{"ItemId"}, {"Quantity"}};
constexpr Field kHudPosition[] = {{"X"}, {"Y"}, {"Monitor", Presence::OptionalKey}};

// Gives the setters a value they can assign straight to the optional text members: Quantity,
// UnitPrice, Count and Monitor.
Decoded<std::optional<std::string>> ReadOptionalText(const Json::Value& value) {
  return JsonRecords::ReadOptional(value, JsonRecords::ReadString);
}

Decoded<std::vector<std::string>> ReadTexts(const Json::Value& value) {
  return JsonRecords::ReadList(value, JsonRecords::ReadString);
}

// Reads the members of a variant with `read(field, value)` setting `out`.
template <class T, class Read>
Decoded<CommandRequest> ReadVariant(const JsonRecords::Tagged& tagged, std::span<const Field> fields, T out,
                                    Read read) {
  // The action name doubles as the record name of the shape, and `fields` must be the table that
  // the setter `read` was written for.
  const RecordShape shape{kActions[tagged.Variant], fields};
  // An error from the decoder or from a setter returns here, so a half-filled `out` never leaves
  // this function.
  TRY_VOID(JsonRecords::DecodeVariant(tagged, shape, [&](size_t field, const Json::Value& value) -> Decoded<void> {
    return read(out, field, value);
  }));
  // The alternative is chosen by the type T, not by tagged.Variant. Each case must therefore pass
  // the type that stands at its own index, or ActionName would report another action.
  return CommandRequest(std::move(out));
}

}  // namespace

// Relies on the variant's alternatives standing in the order of kActions.
std::string_view ActionName(const CommandRequest& request) { return kActions[request.index()]; }

Decoded<CommandRequest> ReadCommandRequest(const Json::Value& value, ConfigReader read_config) {
  static constexpr JsonRecords::TaggedShape kShape{"CommandRequest", "Action", kActions};
  // The switch below works on the index that SplitTagged found for the tag among kActions; an
  // error from the split goes straight back to the caller.
  const JsonRecords::Tagged tagged = TRY(JsonRecords::SplitTagged(value, kShape));
  using V = Decoded<void>;
  switch (tagged.Variant) {
    case 0:
      return ReadVariant(tagged, kLoadHistory, LoadHistory{}, [](LoadHistory& r, size_t f, const Json::Value& v) -> V {
        // The table has two entries, so anything other than 0 is ReplaceCurrent. A third field
        // would need its own branch.
        if (f == 0) r.Id = TRY(JsonRecords::ReadString(v));
        else r.ReplaceCurrent = TRY(JsonRecords::ReadBool(v));
        return {};
      });
    case 1:
      return ReadVariant(tagged, kId, DeleteHistory{}, [](DeleteHistory& r, size_t, const Json::Value& v) -> V {
        r.Id = TRY(JsonRecords::ReadString(v));
        return {};
      });
    case 2:
      return ReadVariant(tagged, kSpotId, SelectSpot{}, [](SelectSpot& r, size_t, const Json::Value& v) -> V {
        r.SpotId = TRY(JsonRecords::ReadString(v));
        return {};
      });
    case 3:
      return ReadVariant(tagged, kEnabled, SetAutoSpotDetection{},
                         [](SetAutoSpotDetection& r, size_t, const Json::Value& v) -> V {
                           r.Enabled = TRY(JsonRecords::ReadBool(v));
                           return {};
                         });
    case 4:
      return ReadVariant(tagged, kBuffIds, SetSelectedBuffs{}, [](SetSelectedBuffs& r, size_t, const Json::Value& v) -> V {
        r.BuffIds = TRY(ReadTexts(v));
        return {};
      });
    case 5:
      return ReadVariant(tagged, kPickup, Pickup{}, [](Pickup& r, size_t f, const Json::Value& v) -> V {
        // Field 2 is the one number. The other three are strings, so the conditional yields a
        // reference to the chosen member: 0 is Epoch, 1 is Sequence and 3 is Quantity.
        if (f == 2) r.ItemId = TRY(JsonRecords::ReadU32(v));
        else (f == 0 ? r.Epoch : f == 1 ? r.Sequence : r.Quantity) = TRY(JsonRecords::ReadString(v));
        return {};
      });
    // Actions without members pass an empty table, so there is no field to set and the setter is
    // there only because ReadVariant takes one.
    case 6: return ReadVariant(tagged, {}, Read{}, [](Read&, size_t, const Json::Value&) -> V { return {}; });
    case 7: return ReadVariant(tagged, {}, Start{}, [](Start&, size_t, const Json::Value&) -> V { return {}; });
    case 8: return ReadVariant(tagged, {}, Pause{}, [](Pause&, size_t, const Json::Value&) -> V { return {}; });
    case 9: return ReadVariant(tagged, {}, Reset{}, [](Reset&, size_t, const Json::Value&) -> V { return {}; });
    case 10: return ReadVariant(tagged, {}, Save{}, [](Save&, size_t, const Json::Value&) -> V { return {}; });
    case 11:
      return ReadVariant(tagged, kSetLootQuantity, SetLootQuantity{},
                         [](SetLootQuantity& r, size_t f, const Json::Value& v) -> V {
                           if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
                           else r.Quantity = TRY(ReadOptionalText(v));
                           return {};
                         });
    case 12:
      return ReadVariant(tagged, kEditLoot, EditLoot{}, [](EditLoot& r, size_t f, const Json::Value& v) -> V {
        // Field 1 goes to Quantity and field 2 to UnitPrice; both are optional texts, so either
        // can be left out by itself.
        if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
        else (f == 1 ? r.Quantity : r.UnitPrice) = TRY(ReadOptionalText(v));
        return {};
      });
    case 13:
      return ReadVariant(tagged, kCount, SetMonsterCount{}, [](SetMonsterCount& r, size_t, const Json::Value& v) -> V {
        r.Count = TRY(ReadOptionalText(v));
        return {};
      });
    case 14:
      return ReadVariant(tagged, kConfig, Configure{}, [read_config](Configure& r, size_t, const Json::Value& v) -> V {
        // Checked only when the Config member is being read, so a caller without a settings reader
        // can still read the other actions.
        if (read_config == nullptr) return Logic::Unexpected(Json::Error{"Configure needs a settings reader."});
        r.Config = TRY(read_config(v));
        return {};
      });
    case 15:
      return ReadVariant(tagged, kDevelopmentLoot, DevelopmentLoot{},
                         [](DevelopmentLoot& r, size_t f, const Json::Value& v) -> V {
                           if (f == 0) r.ItemId = TRY(JsonRecords::ReadU32(v));
                           else r.Quantity = TRY(JsonRecords::ReadString(v));
                           return {};
                         });
    case 16:
      return ReadVariant(tagged, kHudPosition, SetHudPosition{}, [](SetHudPosition& r, size_t f, const Json::Value& v) -> V {
        // Monitor is entry 2 in the table; X and Y are signed 32-bit numbers, so negative
        // positions are accepted.
        if (f == 2) r.Monitor = TRY(ReadOptionalText(v));
        else (f == 0 ? r.X : r.Y) = TRY(JsonRecords::ReadI32(v));
        return {};
      });
    case 17:
      return ReadVariant(tagged, {}, RetryStorage{}, [](RetryStorage&, size_t, const Json::Value&) -> V { return {}; });
    // Index 18, Close. A new action needs its own case above, because an index without one lands
    // here and is read as Close.
    default: return ReadVariant(tagged, {}, Close{}, [](Close&, size_t, const Json::Value&) -> V { return {}; });
  }
}

}  // namespace Tracking::CommandRequests
