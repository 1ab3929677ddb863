// JsonRecords.cpp: reader messages, scalar readers, records and tagged unions.

#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cassert>
#include <limits>

namespace Tracking::JsonRecords {

// ---- Messages ----

std::string DescribeFound(const Json::Value& value) {
  // Only the Double and String cases build on this; the Json helpers append to it. In each case
  // the kind picks the accessor, so its pointer is dereferenced without a null test.
  std::string out;
  switch (value.GetKind()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return *value.AsBool() ? "boolean `true`" : "boolean `false`";
    case Json::Kind::Unsigned: return "integer `" + std::to_string(*value.AsUnsigned()) + "`";
    case Json::Kind::Signed: return "integer `" + std::to_string(*value.AsSigned()) + "`";
    case Json::Kind::Double:
      out = "floating point `";
      Json::AppendDouble(out, *value.AsDouble());
      out.push_back('`');
      return out;
    case Json::Kind::String:
      out = "string ";
      Json::AppendQuotedText(out, *value.AsString());
      return out;
    case Json::Kind::Array: return "sequence";
    case Json::Kind::Object: return "map";
  }
  // Reached only by a kind outside the cases above, which would be described by an empty text.
  return out;
}

Json::Error InvalidType(const Json::Value& found, std::string_view expected) {
  std::string message = "invalid type: " + DescribeFound(found) + ", expected ";
  message.append(expected);
  return Json::DecodeError(std::move(message));
}

// For a value of the right JSON type that does not fit: 300 given to ReadU8 yields "invalid value:
// integer `300`, expected u8", while null there goes to InvalidType.
Json::Error InvalidValue(const Json::Value& found, std::string_view expected) {
  std::string message = "invalid value: " + DescribeFound(found) + ", expected ";
  message.append(expected);
  return Json::DecodeError(std::move(message));
}

namespace {

// The name goes in as it stands, without escaping. UnknownName extends the message of the error
// returned here.
Json::Error Quoted(std::string_view lead, std::string_view name) {
  std::string message(lead);
  message.append(" `");
  message.append(name);
  message.push_back('`');
  return Json::DecodeError(std::move(message));
}

// "there are no {none}", "expected `a`", "expected `a` or `b`",
// "expected one of `a`, `b`, `c`".
void AppendExpected(std::string& message, std::span<const std::string_view> names,
                    std::string_view none) {
  if (names.empty()) {
    message.append("there are no ");
    message.append(none);
    return;
  }
  // Two names are joined by "or"; one name, or three and more, share the loop below, where the
  // comma appears only from the second name on.
  if (names.size() == 2) {
    message.append("expected `").append(names[0]).append("` or `").append(names[1]).append("`");
    return;
  }
  message.append(names.size() == 1 ? "expected " : "expected one of ");
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message.append(", ");
    message.append("`").append(names[i]).append("`");
  }
}

Json::Error UnknownName(std::string_view lead, std::string_view name,
                        std::span<const std::string_view> expected, std::string_view none) {
  Json::Error error = Quoted(lead, name);
  error.Message.append(", ");
  AppendExpected(error.Message, expected, none);
  return error;
}

}  // namespace

Json::Error MissingField(std::string_view key) { return Quoted("missing field", key); }
Json::Error DuplicateField(std::string_view key) { return Quoted("duplicate field", key); }

Json::Error UnknownField(std::string_view key, std::span<const std::string_view> expected) {
  return UnknownName("unknown field", key, expected, "fields");
}

Json::Error UnknownVariant(std::string_view variant, std::span<const std::string_view> expected) {
  return UnknownName("unknown variant", variant, expected, "variants");
}

Json::Error InvalidLength(size_t length, std::string_view expected) {
  std::string message = "invalid length " + std::to_string(length) + ", expected ";
  message.append(expected);
  return Json::DecodeError(std::move(message));
}

// ---- Scalars ----

Decoded<std::string> ReadString(const Json::Value& value) {
  // A null pointer from the accessor means the value is of another kind. On success the text is
  // copied, so the result does not depend on the parsed value staying alive.
  const std::string* text = value.AsString();
  if (text == nullptr) return Logic::Unexpected(InvalidType(value, "a string"));
  return *text;
}

Decoded<bool> ReadBool(const Json::Value& value) {
  const bool* flag = value.AsBool();
  if (flag == nullptr) return Logic::Unexpected(InvalidType(value, "a boolean"));
  return *flag;
}

namespace {

// Integers come in two kinds, and both are checked against T before the cast, so no number is
// silently truncated. A Double falls through to the type error even when it is whole.
template <class T>
Decoded<T> ReadInteger(const Json::Value& value, std::string_view kind) {
  if (const uint64_t* number = value.AsUnsigned()) {
    // Compared as uint64_t, which holds the maximum of every T used here exactly: for uint8_t 255
    // passes and 256 is refused; for uint64_t nothing is.
    if (*number > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      return Logic::Unexpected(InvalidValue(value, kind));
    }
    return static_cast<T>(*number);
  }
  if (const int64_t* number = value.AsSigned()) {
    // An unsigned T refuses a Signed value without looking at the number. A signed T tests only
    // the lower bound, so both branches count on Signed holding negative numbers: for int32_t,
    // -2147483648 passes and -2147483649 is refused.
    if constexpr (std::is_signed_v<T>) {
      if (*number >= static_cast<int64_t>(std::numeric_limits<T>::min())) return static_cast<T>(*number);
    }
    return Logic::Unexpected(InvalidValue(value, kind));
  }
  return Logic::Unexpected(InvalidType(value, kind));
}

}  // namespace

Decoded<uint8_t> ReadU8(const Json::Value& value) { return ReadInteger<uint8_t>(value, "u8"); }
Decoded<uint16_t> ReadU16(const Json::Value& value) { return ReadInteger<uint16_t>(value, "u16"); }
Decoded<uint32_t> ReadU32(const Json::Value& value) { return ReadInteger<uint32_t>(value, "u32"); }
Decoded<uint64_t> ReadU64(const Json::Value& value) { return ReadInteger<uint64_t>(value, "u64"); }
Decoded<int32_t> ReadI32(const Json::Value& value) { return ReadInteger<int32_t>(value, "i32"); }
Decoded<int64_t> ReadI64(const Json::Value& value) { return ReadInteger<int64_t>(value, "i64"); }

Decoded<__int128> ReadI128(const Json::Value& value) {
  // Both 64-bit kinds fit in 128 bits, so there is no range check and InvalidValue cannot arise
  // here.
  if (const uint64_t* number = value.AsUnsigned()) return static_cast<__int128>(*number);
  if (const int64_t* number = value.AsSigned()) return static_cast<__int128>(*number);
  return Logic::Unexpected(InvalidType(value, "i128"));
}

namespace {

// Returns names.size() when nothing matches; callers must test for that before using the result as
// an index.
size_t IndexOf(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

}  // namespace

Decoded<size_t> ReadUnitVariant(const Json::Value& value, std::span<const std::string_view> names) {
  if (const std::string* text = value.AsString()) {
    const size_t index = IndexOf(names, *text);
    if (index == names.size()) return Logic::Unexpected(UnknownVariant(*text, names));
    return index;
  }
  const Json::Object* object = value.AsObject();
  if (object == nullptr) return Logic::Unexpected(InvalidType(value, "string or map"));
  // Tested before the member at index 0 is touched; an empty object gets the same message as one
  // with several members.
  if (object->size() != 1) {
    return Logic::Unexpected(Json::DecodeError("invalid value: map, expected map with a single key"));
  }
  const Json::Member& member = (*object)[0];
  const size_t index = IndexOf(names, member.Key);
  // The name is judged before its value, so an unknown name with a non-null value is reported as
  // an unknown variant.
  if (index == names.size()) return Logic::Unexpected(UnknownVariant(member.Key, names));
  if (!member.Value.IsNull()) return Logic::Unexpected(InvalidType(member.Value, "unit variant"));
  return index;
}

// ---- Records ----

namespace {

// The keys are views into the field table, valid as long as its text is. The list is built only
// for the unknown field message, not for each record read.
std::vector<std::string_view> KeysOf(std::span<const Field> fields) {
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const Field& field : fields) keys.push_back(field.Key);
  return keys;
}

// The index found here is also the field's bit in DecodeMembers and the number handed to the read
// callback, so reordering a table means renumbering its callback. fields.size() means no match.
size_t FieldIndex(std::span<const Field> fields, std::string_view key) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Key == key) return i;
  }
  return fields.size();
}

std::string ElementCount(size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

Decoded<void> DecodeArray(const Json::Array& array, const RecordShape& shape,
                          Detail::ReadFieldFunction read, void* context) {
  const size_t fields = shape.Fields.size();
  // Walks the table, not the array: element i belongs to field i. Surplus elements are noticed
  // only after every field has been read, so a bad element is reported before a wrong length.
  for (size_t i = 0; i < fields; ++i) {
    if (i < array.size()) {
      TRY_VOID(read(context, i, array[i]));
      continue;
    }
    // Goes on instead of stopping, because a later field may still need its element. OptionalKey
    // is refused here just as Required is.
    if (shape.Fields[i].Presence == Presence::Defaulted) continue;
    std::string expected = "struct ";
    expected.append(shape.Name).append(" with ").append(ElementCount(fields));
    // The length given is the index of the refused field. With three fields, the second Defaulted
    // and the third Required, an array of one element reports length 2.
    return Logic::Unexpected(InvalidLength(i, expected));
  }
  if (array.size() > fields) {
    if (shape.TooLong == LongArray::InSequence) {
      return Logic::Unexpected(InvalidLength(array.size(), ElementCount(fields) + " in sequence"));
    }
    return Logic::Unexpected(InvalidLength(array.size(), "fewer elements in array"));
  }
  return {};
}

}  // namespace

namespace Detail {

Decoded<void> DecodeMembers(const Json::Object& object, std::string_view skipped_key,
                            const RecordShape& shape, ReadFieldFunction read, void* context) {
  // Each field owns one bit of `seen`, and a shift by 64 or more would be undefined. The assert
  // vanishes under NDEBUG, so the tables themselves must keep to the limit.
  assert(shape.Fields.size() <= 64);
  uint64_t seen = 0;
  for (const Json::Member& member : object) {
    // Skipped before the lookup, so a union's tag is not refused as an unknown field. An empty
    // skipped_key switches this off, as DecodeRecord does for plain records.
    if (!skipped_key.empty() && member.Key == skipped_key) continue;
    const size_t index = FieldIndex(shape.Fields, member.Key);
    if (index == shape.Fields.size()) {
      if (shape.Unknown == UnknownKeys::Ignore) continue;
      return Logic::Unexpected(UnknownField(member.Key, KeysOf(shape.Fields)));
    }
    const uint64_t bit = uint64_t{1} << index;
    // Checked before the read, so the callback runs at most once per field. Repeats of ignored
    // unknown keys are not tracked.
    if (seen & bit) return Logic::Unexpected(DuplicateField(member.Key));
    // Presence is about the key alone: a null value also counts as seen and goes to the callback.
    seen |= bit;
    TRY_VOID(read(context, index, member.Value));
  }
  // Runs after all members, so an error in one of them wins over a missing field, and the first
  // gap in table order is named. If only the second of two Required fields came, `seen` is 2, bit
  // 0 is clear and the first is reported.
  for (size_t i = 0; i < shape.Fields.size(); ++i) {
    if (!(seen & (uint64_t{1} << i)) && shape.Fields[i].Presence == Presence::Required) {
      return Logic::Unexpected(MissingField(shape.Fields[i].Key));
    }
  }
  return {};
}

Decoded<void> DecodeRecord(const Json::Value& value, const RecordShape& shape,
                           ReadFieldFunction read, void* context) {
  if (const Json::Object* object = value.AsObject()) return DecodeMembers(*object, {}, shape, read, context);
  if (const Json::Array* array = value.AsArray()) return DecodeArray(*array, shape, read, context);
  std::string expected = "struct ";
  expected.append(shape.Name);
  return Logic::Unexpected(InvalidType(value, expected));
}

}  // namespace Detail

// ---- Internally tagged unions ----

Decoded<Tagged> SplitTagged(const Json::Value& value, const TaggedShape& shape) {
  const Json::Object* object = value.AsObject();
  if (object == nullptr) {
    std::string expected = "internally tagged enum ";
    expected.append(shape.Name);
    return Logic::Unexpected(InvalidType(value, expected));
  }
  const Json::Value* tag = object->Find(shape.Tag);
  // A missing tag is told apart from a tag that is present but not a string, which gets the type
  // error below.
  if (tag == nullptr) return Logic::Unexpected(MissingField(shape.Tag));
  const std::string* name = tag->AsString();
  if (name == nullptr) return Logic::Unexpected(InvalidType(*tag, "variant identifier"));
  const size_t index = IndexOf(shape.Variants, *name);
  if (index == shape.Variants.size()) return Logic::Unexpected(UnknownVariant(*name, shape.Variants));
  // The result borrows the object and the tag's text, so the parsed value and the shape's text
  // must outlive it. DecodeVariant later passes the tag on as the key to skip.
  return Tagged{index, object, shape.Tag};
}

}  // namespace Tracking::JsonRecords
