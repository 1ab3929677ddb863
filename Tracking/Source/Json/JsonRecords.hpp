#pragma once
// JsonRecords: the helpers every typed reader of a parsed Json::Value is made
// of: records in object form and array form, internally tagged unions, unit
// enumerations, scalars, lists and maps, with the reader messages the pages and
// stored files rely on. Pure functions; any thread.
//
// A record lists its keys in table order, each with its Presence, and reads
// each present field with a callback; fields that stay missing keep the value
// the record was initialised with, so the record's defaults are its initial
// values:
//
//   constexpr JsonRecords::Field kLootFields[] = {{"ItemId"}, {"Quantity"}};
//   constexpr JsonRecords::RecordShape kLoot{"WireLoot", kLootFields};
//
//   JsonRecords::Decoded<WireLoot> ReadWireLoot(const Json::Value& value) {
//     WireLoot loot;
//     TRY_VOID(JsonRecords::DecodeRecord(value, kLoot,
//         [&](size_t field, const Json::Value& item) -> JsonRecords::Decoded<void> {
//           if (field == 0) loot.ItemId = TRY(JsonRecords::ReadU32(item));
//           if (field == 1) loot.Quantity = TRY(JsonRecords::ReadString(item));
//           return {};
//         }));
//     return loot;
//   }
//
// Messages ({found} is DescribeFound of the value met):
//   "invalid type: {found}, expected {kind}"    wrong JSON type, fraction for an integer, null
//   "invalid value: {found}, expected {kind}"   integer outside the field's range
//   "unknown field `k`, there are no fields" | "..., expected `a`" |
//     "..., expected `a` or `b`" | "..., expected one of `a`, `b`, `c`"
//   "missing field `k`"   "duplicate field `k`"
//   "invalid length 1, expected struct WireLoot with 2 elements"
//   "invalid length 3, expected fewer elements in array" | "invalid length 15, expected 14 elements in sequence"
//   "unknown variant `v`, expected `a` or `b`" (same four forms)
//   "invalid type: {found}, expected variant identifier"
//   "invalid type: {found}, expected internally tagged enum CommandRequest"
// Decoder errors carry line 0 and column 0 (the text was parsed before).

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonError.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tracking::JsonRecords {

template <class T>
using Decoded = Logic::Expected<T, Json::Error>;

// ---- Messages ----

// "null", "boolean `true`", "integer `-5`", "floating point `100.0`",
// "string \"text\"" (quoted as Json::AppendQuotedText), "sequence", "map".
// Doubles use Json::AppendDouble: very large and very small ones keep the
// exponent form ("floating point `1e+300`", "floating point `1e-07`").
std::string DescribeFound(const Json::Value& value);
Json::Error InvalidType(const Json::Value& found, std::string_view expected);
Json::Error InvalidValue(const Json::Value& found, std::string_view expected);
Json::Error MissingField(std::string_view key);
Json::Error DuplicateField(std::string_view key);
Json::Error UnknownField(std::string_view key, std::span<const std::string_view> expected);
Json::Error UnknownVariant(std::string_view variant, std::span<const std::string_view> expected);
// "invalid length {length}, expected {expected}".
Json::Error InvalidLength(size_t length, std::string_view expected);

// ---- Scalars ----

Decoded<std::string> ReadString(const Json::Value& value);  // "a string"
Decoded<bool> ReadBool(const Json::Value& value);           // "a boolean"
Decoded<uint8_t> ReadU8(const Json::Value& value);          // "u8"
Decoded<uint16_t> ReadU16(const Json::Value& value);        // "u16"
Decoded<uint32_t> ReadU32(const Json::Value& value);        // "u32"
Decoded<uint64_t> ReadU64(const Json::Value& value);        // "u64"
Decoded<int32_t> ReadI32(const Json::Value& value);         // "i32"
Decoded<int64_t> ReadI64(const Json::Value& value);         // "i64"
Decoded<__int128> ReadI128(const Json::Value& value);       // "i128": any JSON integer

// null reads as absent; anything else goes to `read`.
template <class Read>
auto ReadOptional(const Json::Value& value, Read&& read)
    -> Decoded<std::optional<typename std::invoke_result_t<Read&, const Json::Value&>::value_type>> {
  using T = typename std::invoke_result_t<Read&, const Json::Value&>::value_type;
  if (value.IsNull()) return std::optional<T>();
  return std::optional<T>(TRY(read(value)));
}

// A JSON array ("a sequence"), each element read by `read`.
template <class Read>
auto ReadList(const Json::Value& value, Read&& read)
    -> Decoded<std::vector<typename std::invoke_result_t<Read&, const Json::Value&>::value_type>> {
  using T = typename std::invoke_result_t<Read&, const Json::Value&>::value_type;
  const Json::Array* array = value.AsArray();
  if (array == nullptr) return Logic::Unexpected(InvalidType(value, "a sequence"));
  std::vector<T> list;
  list.reserve(array->size());
  for (const Json::Value& element : *array) list.push_back(TRY(read(element)));
  return list;
}

// A JSON object ("a map") of values read by `read`, in ascending key order.
template <class Read>
auto ReadMap(const Json::Value& value, Read&& read) -> Decoded<
    std::vector<std::pair<std::string, typename std::invoke_result_t<Read&, const Json::Value&>::value_type>>> {
  using T = typename std::invoke_result_t<Read&, const Json::Value&>::value_type;
  const Json::Object* object = value.AsObject();
  if (object == nullptr) return Logic::Unexpected(InvalidType(value, "a map"));
  std::vector<std::pair<std::string, T>> map;
  map.reserve(object->size());
  for (const Json::Member& member : *object) map.emplace_back(member.Key, TRY(read(member.Value)));
  return map;
}

// A unit enumeration given as its name ("Grinding") or as a one-member object
// whose value is null ({"Grinding":null}); returns the name's index.
// Refusals: "unknown variant ...", "invalid value: map, expected map with a
// single key", "invalid type: {found}, expected unit variant" (a non-null
// member) and "invalid type: {found}, expected string or map".
Decoded<size_t> ReadUnitVariant(const Json::Value& value, std::span<const std::string_view> names);

// ---- Records ----

// What a missing key (object form) or a missing trailing element (array
// form) does.
enum class Presence : uint8_t {
  Required,     // Refused in both forms.
  OptionalKey,  // A missing key keeps the initial value; a missing element is refused.
  Defaulted,    // Both keep the initial value.
};
enum class UnknownKeys : uint8_t { Deny, Ignore };
// The message for an array longer than the record.
enum class LongArray : uint8_t {
  FewerElements,  // "invalid length {length}, expected fewer elements in array"
  InSequence,     // "invalid length {length}, expected {fields} elements in sequence"
};

struct Field {
  std::string_view Key;
  JsonRecords::Presence Presence = Presence::Required;
};

struct RecordShape {
  std::string_view Name;      // "WireLoot"; the messages say "struct WireLoot".
  std::span<const Field> Fields;  // Table order; at most 64.
  UnknownKeys Unknown = UnknownKeys::Deny;
  LongArray TooLong = LongArray::FewerElements;
};

namespace Detail {
using ReadFieldFunction = Decoded<void> (*)(void* context, size_t field, const Json::Value& value);
Decoded<void> DecodeRecord(const Json::Value& value, const RecordShape& shape,
                           ReadFieldFunction read, void* context);
Decoded<void> DecodeMembers(const Json::Object& object, std::string_view skipped_key,
                            const RecordShape& shape, ReadFieldFunction read, void* context);
template <class F>
void* Context(F& function) {
  return const_cast<void*>(static_cast<const void*>(std::addressof(function)));
}
template <class F>
Decoded<void> Call(void* context, size_t field, const Json::Value& value) {
  return (*static_cast<std::remove_reference_t<F>*>(context))(field, value);
}
}  // namespace Detail

// Reads a record from an object (members in key order) or an array (one
// element per field, table order). `read_field(index, value)` returns
// Decoded<void> and is called once for each field present, in visiting order.
// Anything else: "invalid type: {found}, expected struct {Name}".
template <class F>
Decoded<void> DecodeRecord(const Json::Value& value, const RecordShape& shape, F&& read_field) {
  return Detail::DecodeRecord(value, shape, &Detail::Call<F>, Detail::Context(read_field));
}

// ---- Internally tagged unions ----

struct TaggedShape {
  std::string_view Name;                      // "CommandRequest"
  std::string_view Tag;                       // "Action"
  std::span<const std::string_view> Variants;  // Declaration order.
};

struct Tagged {
  size_t Variant = 0;               // Index into TaggedShape::Variants.
  const Json::Object* Members = nullptr;  // The whole object, tag included.
  std::string_view Tag;
};

// First pass: the value must be an object ("invalid type: {found}, expected
// internally tagged enum {Name}"); its tag must be a string ("... expected
// variant identifier") naming a variant ("unknown variant ...") and must be
// present ("missing field `{Tag}`"). Nothing else is looked at.
Decoded<Tagged> SplitTagged(const Json::Value& value, const TaggedShape& shape);

// Second pass: the members other than the tag, read as the variant's fields
// (shape.Name is unused; a variant without fields gives "there are no fields").
template <class F>
Decoded<void> DecodeVariant(const Tagged& tagged, const RecordShape& shape, F&& read_field) {
  return Detail::DecodeMembers(*tagged.Members, tagged.Tag, shape, &Detail::Call<F>,
                               Detail::Context(read_field));
}

}  // namespace Tracking::JsonRecords
