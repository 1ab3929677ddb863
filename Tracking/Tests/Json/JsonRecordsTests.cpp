// Tests of the record decoders: message forms, object and array forms,
// defaults, unknown keys, tagged unions and unit enumerations.

#include "Tracking/Source/Json/JsonRecords.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Tracking::JsonRecords {
namespace {

using Json::Value;

// The JSON under test is meant to be valid, so a parse failure is recorded as one. It cannot use
// ASSERT because the function returns a value; a null value lets the rest of the table run.
Value Parse(std::string_view text) {
  auto value = Json::ParseStrictJson(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : Value();
}

// The message of a failed decode, or "ok".
template <class T>
std::string Outcome(const Decoded<T>& decoded) {
  // The decoders work on parsed values, which have no place in a text, so line and column must be
  // 0 in every failure that goes through here.
  if (decoded) return "ok";
  EXPECT_EQ(decoded.error().Line, 0u);
  EXPECT_EQ(decoded.error().Column, 0u);
  return decoded.error().Message;
}

// Shapes only: every field takes any value.
Decoded<void> DecodeAny(const Value& value, const RecordShape& shape) {
  // The callback accepts whatever it is given, so a failure can only come from the shape: unknown
  // keys, missing fields or a wrong number of elements.
  return DecodeRecord(value, shape, [](size_t, const Value&) -> Decoded<void> { return {}; });
}

// ---- A stored record: two required fields. ----
struct WireLoot {
  uint32_t ItemId = 0;
  std::string Quantity;
};
// The order matters twice: it is the position of each field in array form and the index handed to
// the callback. A field without a presence mark is required.
constexpr Field kLootFields[] = {{"ItemId"}, {"Quantity"}};
constexpr RecordShape kLoot{"WireLoot", kLootFields};

// A failed reader ends the callback with its error, and the outer macro passes that on, so the
// caller gets either a complete record or the first message.
Decoded<WireLoot> ReadWireLoot(const Value& value) {
  WireLoot loot;
  TRY_VOID(DecodeRecord(value, kLoot, [&](size_t field, const Value& item) -> Decoded<void> {
    // The indexes are positions in kLootFields. Reordering that list without changing these lines
    // would read values into the wrong members.
    if (field == 0) loot.ItemId = TRY(ReadU32(item));
    if (field == 1) loot.Quantity = TRY(ReadString(item));
    return {};
  }));
  return loot;
}

TEST(JsonRecordsTest, FoundForms) {
  struct Case {
    const char* Text;
    const char* Found;
  };
  // Integers stay integers only within 64 bits, signed or unsigned; one above that becomes
  // floating point. A fraction or an exponent makes a number floating point even if it is whole,
  // and then it is shown with ".0". Minus zero loses its sign as an integer but keeps it as
  // floating point. Long numbers show the nearest double, hence ...683968.0.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"-0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"100.0", "floating point `100.0`"},
      {"12e0", "floating point `12.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e300", "floating point `1e+300`"},
      {"1e-7", "floating point `1e-07`"},
      {"0.000001", "floating point `1e-06`"},
      {"123456789012345680000", "floating point `123456789012345683968.0`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"},
      {R"("")", R"(string "")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeFound(Parse(c.Text)), c.Found) << c.Text;
}

TEST(JsonRecordsTest, MessageBuilders) {
  EXPECT_EQ(DuplicateField("Id").Message, "duplicate field `Id`");
  EXPECT_EQ(MissingField("Action").Message, "missing field `Action`");
  EXPECT_EQ(InvalidValue(Parse("256"), "u8").Message, "invalid value: integer `256`, expected u8");
  // Takes a count instead of a value, because an array of the wrong length is described by its
  // size and not by its contents.
  EXPECT_EQ(InvalidLength(3, "fewer elements in array").Message,
            "invalid length 3, expected fewer elements in array");
  constexpr std::string_view kTwo[] = {"Id", "ReplaceCurrent"};
  // Two names are joined with "or". An empty list has its own wording, since there would be
  // nothing to put after "expected".
  EXPECT_EQ(UnknownField("X", kTwo).Message, "unknown field `X`, expected `Id` or `ReplaceCurrent`");
  EXPECT_EQ(UnknownField("X", {}).Message, "unknown field `X`, there are no fields");
}

TEST(JsonRecordsTest, ScalarReaders) {
  struct Case {
    const char* Text;
    // The readers return different types, so each is wrapped to one signature that fits a single
    // table.
    Decoded<void> (*Read)(const Value&);
    const char* Outcome;
  };
// A lambda without captures converts to the plain function pointer in the table. It drops the
// value that was read and passes on only the error.
#define READER(name) [](const Value& v) -> Decoded<void> { \
    auto d = name(v);                                      \
    if (!d) return Logic::Unexpected(d.error());           \
    return {};                                             \
  }
  // The wording tells two failures apart. An integer outside the range is an "invalid value";
  // another kind of JSON value is an "invalid type". 12.0 is thus refused as a type although it is
  // whole, and so is 2^64, which was parsed as floating point. Numbers in quotes are not
  // converted. Each range is tried at its ends.
  const Case cases[] = {
      {"4294967295", READER(ReadU32), "ok"},
      {"4294967296", READER(ReadU32), "invalid value: integer `4294967296`, expected u32"},
      {"-1", READER(ReadU32), "invalid value: integer `-1`, expected u32"},
      {"12.0", READER(ReadU32), "invalid type: floating point `12.0`, expected u32"},
      {"18446744073709551616", READER(ReadU32), "invalid type: floating point `18446744073709551616.0`, expected u32"},
      {R"("12")", READER(ReadU32), R"(invalid type: string "12", expected u32)"},
      {"null", READER(ReadU32), "invalid type: null, expected u32"},
      {"255", READER(ReadU8), "ok"},
      {"256", READER(ReadU8), "invalid value: integer `256`, expected u8"},
      {"65535", READER(ReadU16), "ok"},
      {"-1", READER(ReadU16), "invalid value: integer `-1`, expected u16"},
      {"100.0", READER(ReadU16), "invalid type: floating point `100.0`, expected u16"},
      {"-2147483648", READER(ReadI32), "ok"},
      {"2147483648", READER(ReadI32), "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", READER(ReadI32), "invalid value: integer `-2147483649`, expected i32"},
      {R"("10")", READER(ReadI32), R"(invalid type: string "10", expected i32)"},
      {"18446744073709551615", READER(ReadU64), "ok"},
      {"-1", READER(ReadU64), "invalid value: integer `-1`, expected u64"},
      {"-1", READER(ReadI64), "ok"},
      {"9223372036854775808", READER(ReadI64), "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", READER(ReadI128), "ok"},
      {"-9223372036854775808", READER(ReadI128), "ok"},
      {"1.0", READER(ReadI128), "invalid type: floating point `1.0`, expected i128"},
      {R"("")", READER(ReadString), "ok"},
      {"5", READER(ReadString), "invalid type: integer `5`, expected a string"},
      {"null", READER(ReadString), "invalid type: null, expected a string"},
      {"false", READER(ReadBool), "ok"},
      {"0", READER(ReadBool), "invalid type: integer `0`, expected a boolean"},
  };
#undef READER
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.Read(Parse(c.Text))), c.Outcome) << c.Text;
  // Written as a subtraction because C++ has no negative literals: 2147483648 would be taken
  // first, and it does not fit an int.
  EXPECT_EQ(*ReadI32(Parse("-2147483648")), -2147483647 - 1);
  // The largest 64-bit value comes back exactly. On its way through a double it would have been
  // rounded up to 2^64.
  EXPECT_EQ(*ReadU64(Parse("18446744073709551615")), 18446744073709551615u);
}

TEST(JsonRecordsTest, OptionalsListsAndMaps) {
  // Null is handled before the inner reader, which would refuse it. Anything else goes to that
  // reader, so a wrong type keeps the reader's own message.
  EXPECT_EQ(*ReadOptional(Parse("null"), ReadString), std::nullopt);
  EXPECT_EQ(*ReadOptional(Parse(R"("x")"), ReadString), std::optional<std::string>("x"));
  EXPECT_EQ(Outcome(ReadOptional(Parse("1"), ReadString)), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(*ReadList(Parse(R"(["a","b"])"), ReadString), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Outcome(ReadList(Parse("null"), ReadString)), "invalid type: null, expected a sequence");
  EXPECT_EQ(Outcome(ReadList(Parse(R"(["a",2])"), ReadString)), "invalid type: integer `2`, expected a string");
  // Null is accepted only where a field is read as optional. An element of a list gets the plain
  // reader and is refused.
  EXPECT_EQ(Outcome(ReadList(Parse(R"([null])"), ReadString)), "invalid type: null, expected a string");
  const auto map = ReadMap(Parse(R"({"B":"2","A":"1"})"), ReadString);
  ASSERT_TRUE(map);
  // "B" was written first, but the entries come out in key order, so nothing may depend on the
  // order in the text.
  EXPECT_EQ(map->front().first, "A");
  EXPECT_EQ(Outcome(ReadMap(Parse(R"({"A":1})"), ReadString)), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(Outcome(ReadMap(Parse("[]"), ReadString)), "invalid type: sequence, expected a map");
}

// An object may list its members in any order, as the first text does. An array has no names, so
// its elements must follow the order of the fields.
TEST(JsonRecordsTest, RecordInBothForms) {
  const auto object = ReadWireLoot(Parse(R"({"Quantity":"2","ItemId":101})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->ItemId, 101u);
  EXPECT_EQ(object->Quantity, "2");
  const auto array = ReadWireLoot(Parse(R"([101,"2"])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->ItemId, 101u);
  EXPECT_EQ(array->Quantity, "2");
}

TEST(JsonRecordsTest, RecordRefusals) {
  struct Case {
    const char* Text;
    const char* Message;
  };
  // Missing fields are reported in the order of the shape, so an empty object names ItemId. In
  // array form the elements are decoded before a surplus is counted: the last row has one too
  // many, yet the bad first element is what gets reported.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected struct WireLoot"},
      {"null", "invalid type: null, expected struct WireLoot"},
      {R"({"Id":1,"Quantity":"2"})", "unknown field `Id`, expected `ItemId` or `Quantity`"},
      {R"({"ItemId":1})", "missing field `Quantity`"},
      {R"({})", "missing field `ItemId`"},
      {R"({"ItemId":"1","Quantity":"2"})", R"(invalid type: string "1", expected u32)"},
      {R"({"ItemId":-1,"Quantity":"2"})", "invalid value: integer `-1`, expected u32"},
      {R"({"ItemId":1,"Quantity":null})", "invalid type: null, expected a string"},
      // Members are visited in key order: "Extra" before "ItemId", "ItemId" before a missing key.
      {R"({"ItemId":1.5,"Extra":0})", "unknown field `Extra`, expected `ItemId` or `Quantity`"},
      {R"({"ItemId":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"[101]", "invalid length 1, expected struct WireLoot with 2 elements"},
      {"[]", "invalid length 0, expected struct WireLoot with 2 elements"},
      {R"([101,"2",null])", "invalid length 3, expected fewer elements in array"},
      {R"(["x","2",null])", R"(invalid type: string "x", expected u32)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(ReadWireLoot(Parse(c.Text))), c.Message) << c.Text;
}

TEST(JsonRecordsTest, UnknownFieldForms) {
  constexpr Field kNone[] = {{"Unused"}};
  constexpr Field kOne[] = {{"Count", Presence::OptionalKey}};
  constexpr Field kThree[] = {{"ItemId"}, {"Quantity", Presence::OptionalKey}, {"UnitPrice", Presence::OptionalKey}};
  // C++ has no arrays of length zero, so the span covers none of an array that has one entry.
  const RecordShape none{"None", std::span<const Field>(kNone, 0)};
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"Extra":1})"), none)), "unknown field `Extra`, there are no fields");
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"Extra":1})"), RecordShape{"One", kOne})),
            "unknown field `Extra`, expected `Count`");
  // Three or more names are listed after "one of", where two would be joined by "or" and a single
  // name stands alone.
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"Id":7})"), RecordShape{"Three", kThree})),
            "unknown field `Id`, expected one of `ItemId`, `Quantity`, `UnitPrice`");
  // The two optional keys may be left out of an object without a message.
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"ItemId":7})"), RecordShape{"Three", kThree})), "ok");
  // Ignore mode skips any unknown key with any value.
  const RecordShape ignoring{"Three", kThree, UnknownKeys::Ignore};
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"ItemId":7,"Extra":{"x":[1]},"Zz":null})"), ignoring)), "ok");
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"Extra":1})"), ignoring)), "missing field `ItemId`");
}

// The array counting rule with defaulted fields: the archive record of ten
// fields, whose positions 3 and 4 default in array form but 2 does not.
constexpr Field kArchiveFields[] = {
    {"Revision"},
    {"History"},
    {"Active", Presence::OptionalKey},
    {"SelectedSpotId", Presence::Defaulted},
    {"SelectedActivity", Presence::Defaulted},
    {"SelectedZone", Presence::OptionalKey},
    {"SelectedMonsterDamageType", Presence::OptionalKey},
    {"AutoSpotEnabled"},
    {"AutoSpotLocked"},
    {"LegacyArchiveEvidence", Presence::OptionalKey},
};
// Unknown keys and long arrays are left at their default handling, so this shape and the window
// shape below cover both wordings for too many elements.
constexpr RecordShape kArchive{"WireArchive", kArchiveFields};

// The settings record of the pages: too long arrays name the element count.
constexpr Field kWindowFields[] = {
    {"Shortcut"},   {"SessionSound"}, {"AlwaysOnTop"},
    {"UiScale"},    {"CompanionEnabled", Presence::Defaulted},
    {"CompanionScale", Presence::Defaulted}, {"UiFont", Presence::Defaulted},
    {"HudEnabled"}, {"HudPosition"},  {"HudDragging"},
    {"HudOpacity"}, {"HudX", Presence::Defaulted},
    {"HudY", Presence::Defaulted}, {"HudMonitor", Presence::Defaulted},
};
// Surplus elements are reported with the number expected, "14 elements in sequence", instead of
// "fewer elements in array".
constexpr RecordShape kWindow{"WindowPreferences", kWindowFields, UnknownKeys::Deny, LongArray::InSequence};

std::string ArrayOf(size_t count) {
  std::string text = "[";
  // The comma goes before every element but the first: 3 gives [0,0,0], and 0 gives an empty
  // array. The zeros are accepted because DecodeAny does not look at them.
  for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text + "]";
}

TEST(JsonRecordsTest, ArrayCounting) {
  struct Case {
    const RecordShape* Shape;
    size_t Elements;
    const char* Message;
  };
  // The length reported is the first position that has neither an element nor a default. With 3
  // archive elements, positions 3 and 4 default and position 5 fails, hence 5. With 2, position 2
  // fails at once, as an optional key does not default in an array. With 4 window elements,
  // positions 4 to 6 default, hence 7. With 11, all the remaining ones default.
  const Case cases[] = {
      {&kArchive, 2, "invalid length 2, expected struct WireArchive with 10 elements"},
      {&kArchive, 3, "invalid length 5, expected struct WireArchive with 10 elements"},
      {&kArchive, 4, "invalid length 5, expected struct WireArchive with 10 elements"},
      {&kArchive, 9, "invalid length 9, expected struct WireArchive with 10 elements"},
      {&kArchive, 10, "ok"},
      {&kArchive, 11, "invalid length 11, expected fewer elements in array"},
      {&kWindow, 4, "invalid length 7, expected struct WindowPreferences with 14 elements"},
      {&kWindow, 11, "ok"},
      {&kWindow, 14, "ok"},
      {&kWindow, 15, "invalid length 15, expected 14 elements in sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(DecodeAny(Parse(ArrayOf(c.Elements)), *c.Shape)), c.Message) << c.Elements;
  }
  constexpr Field kSingle[] = {{"Only"}};
  // One field takes the singular "element", here and in the message for a long array.
  EXPECT_EQ(Outcome(DecodeAny(Parse("[]"), RecordShape{"Single", kSingle})),
            "invalid length 0, expected struct Single with 1 element");
  EXPECT_EQ(Outcome(DecodeAny(Parse("[1,2]"), RecordShape{"Single", kSingle, UnknownKeys::Deny, LongArray::InSequence})),
            "invalid length 2, expected 1 element in sequence");
}

TEST(JsonRecordsTest, ObjectDefaultsKeepInitialValues) {
  struct Window {
    bool CompanionEnabled = false;
    // The value differs from zero so that the test can tell a member that was left alone from one
    // that was overwritten.
    uint16_t CompanionScale = 100;
    std::optional<int32_t> HudX;
    std::string Shortcut;
  } window;
  // The text leaves out the defaulted keys. The callback is not called with a substitute for them,
  // so each member keeps the value it was given above; a caller sets its defaults before decoding.
  const auto decoded = DecodeRecord(
      Parse(R"({"Shortcut":"F9","SessionSound":true,"AlwaysOnTop":false,"UiScale":100,
                "HudEnabled":true,"HudPosition":"default","HudDragging":false,"HudOpacity":90})"),
      kWindow, [&](size_t field, const Value& value) -> Decoded<void> {
        // The numbers are positions in kWindowFields: 4 and 5 are the companion's fields, 11 is
        // HudX.
        if (field == 0) window.Shortcut = TRY(ReadString(value));
        if (field == 4) window.CompanionEnabled = TRY(ReadBool(value));
        if (field == 5) window.CompanionScale = TRY(ReadU16(value));
        if (field == 11) window.HudX = TRY(ReadOptional(value, ReadI32));
        return {};
      });
  ASSERT_TRUE(decoded) << decoded.error().Message;
  EXPECT_EQ(window.Shortcut, "F9");
  EXPECT_EQ(window.CompanionScale, 100);
  EXPECT_EQ(window.HudX, std::nullopt);
  // Shortcut is present, though empty, so the next required field in the order of the shape is the
  // one named.
  EXPECT_EQ(Outcome(DecodeAny(Parse(R"({"Shortcut":""})"), kWindow)), "missing field `SessionSound`");
}

// ---- Unit enumerations ----

constexpr std::string_view kActivities[] = {"Grinding", "Gathering"};

// A variant is either its name as a string or an object with that name as its only key and null as
// its value.
TEST(JsonRecordsTest, UnitVariants) {
  struct Case {
    const char* Text;
    const char* Outcome;
  };
  // Names are compared with regard to case. An object with no key or with two is refused before
  // its names are considered, even when both of them are valid.
  const Case cases[] = {
      {R"("Grinding")", "ok"},
      {R"({"Gathering":null})", "ok"},
      {R"("grinding")", "unknown variant `grinding`, expected `Grinding` or `Gathering`"},
      {R"({"Other":null})", "unknown variant `Other`, expected `Grinding` or `Gathering`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Grinding":null,"Gathering":null})", "invalid value: map, expected map with a single key"},
      {R"({"Grinding":1})", "invalid type: integer `1`, expected unit variant"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(ReadUnitVariant(Parse(c.Text), kActivities)), c.Outcome) << c.Text;
  // The result is the position in the list of names, so the order of that list has to match
  // whatever the caller maps it to.
  EXPECT_EQ(*ReadUnitVariant(Parse(R"({"Gathering":null})"), kActivities), 1u);
  constexpr std::string_view kOne[] = {"Only"};
  EXPECT_EQ(Outcome(ReadUnitVariant(Parse(R"("x")"), kOne)), "unknown variant `x`, expected `Only`");
  // With no names to offer, the message says so instead of ending after "expected".
  EXPECT_EQ(Outcome(ReadUnitVariant(Parse(R"("x")"), std::span<const std::string_view>())),
            "unknown variant `x`, there are no variants");
}

// ---- An internally tagged union: a slice of the page request set. ----

constexpr std::string_view kActions[] = {
    "LoadHistory", "DeleteHistory", "SelectSpot", "SetAutoSpotDetection", "SetSelectedBuffs",
    "Pickup", "Read", "Start", "Pause", "Reset", "Save", "SetLootQuantity", "EditLoot",
    "SetMonsterCount", "Configure", "DevelopmentLoot", "SetHudPosition", "RetryStorage", "Close"};
// Action is the key whose value selects the variant. The variant is then known by its position in
// kActions, so inserting a name there shifts the numbers used in ReadRequest.
constexpr TaggedShape kRequest{"CommandRequest", "Action", kActions};
constexpr Field kLoadHistory[] = {{"Id"}, {"ReplaceCurrent"}};
constexpr Field kEditLoot[] = {{"ItemId"}, {"Quantity", Presence::OptionalKey}, {"UnitPrice", Presence::OptionalKey}};

struct Request {
  // The position of the action in kActions, not the name itself.
  size_t Action = 0;
  std::optional<uint32_t> ItemId;
  std::optional<std::string> Quantity;
};

Decoded<Request> ReadRequest(std::string_view text) {
  // The lenient parser is used because one case repeats a key, and the test wants to see which of
  // the two values wins.
  const Value value = *Json::ParseLenientJson(text);
  // The tag is resolved first, as it decides which fields are allowed. A missing or unknown action
  // therefore ends here, before any other member is looked at.
  const Tagged tagged = TRY(SplitTagged(value, kRequest));
  Request request{tagged.Variant};
  // Starts without any fields. Actions that are not given a list below take none, and any extra
  // key is refused with "there are no fields".
  RecordShape shape{"", {}};
  if (tagged.Variant == 0) shape.Fields = kLoadHistory;
  // 12 is the position of EditLoot in kActions, as 0 is that of LoadHistory.
  if (tagged.Variant == 12) shape.Fields = kEditLoot;
  TRY_VOID(DecodeVariant(tagged, shape, [&](size_t field, const Value& item) -> Decoded<void> {
    // For LoadHistory only the presence of its keys is tested, so its values are accepted unread.
    if (tagged.Variant != 12) return {};
    if (field == 0) request.ItemId = TRY(ReadU32(item));
    // A null quantity and a missing one both end up as an empty optional and cannot be told apart
    // afterwards.
    if (field == 1) request.Quantity = TRY(ReadOptional(item, ReadString));
    return {};
  }));
  return request;
}

TEST(JsonRecordsTest, TaggedUnions) {
  const std::string all_actions =
      "expected one of `LoadHistory`, `DeleteHistory`, `SelectSpot`, `SetAutoSpotDetection`, "
      "`SetSelectedBuffs`, `Pickup`, `Read`, `Start`, `Pause`, `Reset`, `Save`, `SetLootQuantity`, "
      "`EditLoot`, `SetMonsterCount`, `Configure`, `DevelopmentLoot`, `SetHudPosition`, "
      "`RetryStorage`, `Close`";
  struct Case {
    const char* Text;
    std::string Outcome;
  };
  // The tag is judged before the fields: "Stop" with an extra key is an unknown variant, not an
  // unknown field. The tag itself does not count as a field, so Read with nothing else is
  // complete. Unlike the plain records, a tagged request has no array form.
  const Case cases[] = {
      {R"({"Action":"Read"})", "ok"},
      {R"({"Action":"read"})", "unknown variant `read`, " + all_actions},
      {R"({"Action":"Read","Extra":1})", "unknown field `Extra`, there are no fields"},
      {R"({"Action":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"ItemId":5})", "missing field `Action`"},
      {R"({"Action":"Stop","Extra":1})", "unknown variant `Stop`, " + all_actions},
      {R"({"Action":"LoadHistory","Extra":1})", "unknown field `Extra`, expected `Id` or `ReplaceCurrent`"},
      {R"({"Action":"LoadHistory","Id":"a"})", "missing field `ReplaceCurrent`"},
      {R"({"Action":"EditLoot","ItemId":7})", "ok"},
      {R"({"Action":"EditLoot","ItemId":7,"Quantity":null})", "ok"},
      {R"({"Action":"EditLoot","Id":7})", "unknown field `Id`, expected one of `ItemId`, `Quantity`, `UnitPrice`"},
      {R"({"Action":"EditLoot","ItemId":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"Action":"EditLoot","ItemId":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"(["Read"])", "invalid type: sequence, expected internally tagged enum CommandRequest"},
      {R"("Read")", R"(invalid type: string "Read", expected internally tagged enum CommandRequest)"},
      {R"({"Action":"Start","Action":"Pause"})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(ReadRequest(c.Text)), c.Outcome) << c.Text;
  // Of the two actions the last one wins: Pause is at position 8, Start would have been 7.
  EXPECT_EQ(ReadRequest(R"({"Action":"Start","Action":"Pause"})")->Action, 8u);
  // The tag need not come first: here a field stands before it and is still read according to the
  // action.
  const auto edit = ReadRequest(R"({"Quantity":"007","Action":"EditLoot","ItemId":7})");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->ItemId, 7u);
  // The quantity is kept as text exactly as sent, leading zeros included, since decoding only
  // checks that it is a string.
  EXPECT_EQ(edit->Quantity, "007");
}

}  // namespace
}  // namespace Tracking::JsonRecords
