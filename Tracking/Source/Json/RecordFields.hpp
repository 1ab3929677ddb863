#pragma once
// RecordFields: the few field steps every stored record writer and reader is
// made of, so that each reads as its key table: every key written, an absent
// optional value as null; null read back as absent. Pure; any thread.
//
//   writer.StartObject();
//   RecordFields::Text(writer, "BuffId", buff.BuffId);
//   RecordFields::OptionalText(writer, "CostPerUse", buff.CostPerUse);
//   writer.EndObject();
//
//   buff.CostPerUse = TRY(RecordFields::ReadOptionalText(item));

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::RecordFields {

inline void Text(Json::Writer& writer, std::string_view key, std::string_view text) {
  writer.Key(key);
  writer.String(text);
}

inline void OptionalText(Json::Writer& writer, std::string_view key,
                         const std::optional<std::string>& text) {
  writer.Key(key);
  if (text) {
    writer.String(*text);
  } else {
    writer.Null();
  }
}

inline void Unsigned(Json::Writer& writer, std::string_view key, uint64_t value) {
  writer.Key(key);
  writer.Unsigned(value);
}

inline void Bool(Json::Writer& writer, std::string_view key, bool value) {
  writer.Key(key);
  writer.Bool(value);
}

// A free JSON value kept from elsewhere (objects with sorted keys), or null.
inline void OptionalValue(Json::Writer& writer, std::string_view key,
                          const std::optional<Json::Value>& value) {
  writer.Key(key);
  if (value) {
    writer.Write(*value);
  } else {
    writer.Null();
  }
}

// ---- Reading ----

// A text or null (absent).
inline JsonRecords::Decoded<std::optional<std::string>> ReadOptionalText(const Json::Value& value) {
  return JsonRecords::ReadOptional(value, JsonRecords::ReadString);
}

// Any JSON value kept as parsed; null reads as absent. Never refused.
inline std::optional<Json::Value> ReadAnyValue(const Json::Value& value) {
  if (value.IsNull()) return std::nullopt;
  return value;
}

// A record of exactly two required fields, each read into its place.
template <class First, class ReadFirst, class Second, class ReadSecond>
JsonRecords::Decoded<void> ReadPair(const Json::Value& value, const JsonRecords::RecordShape& shape,
                                    First& first, ReadFirst read_first, Second& second,
                                    ReadSecond read_second) {
  return JsonRecords::DecodeRecord(value, shape, [&](size_t field, const Json::Value& item) -> JsonRecords::Decoded<void> {
    if (field == 0) {
      first = TRY(read_first(item));
    } else {
      second = TRY(read_second(item));
    }
    return {};
  });
}

}  // namespace Tracking::RecordFields
