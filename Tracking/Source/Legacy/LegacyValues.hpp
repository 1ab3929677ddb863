#pragma once
// LegacyValues: the value kinds of the JSON that earlier versions of the
// program exported (camelCase keys, safe integers, digit-string quantities),
// each read strictly with its one refusal label, and the profile reader both
// legacy imports share. Pure functions; any thread.
//
//   const uint64_t seconds = TRY(ReadSafeInteger(*value));            // 0 .. 2^53 - 1
//   const auto spot = TRY(ReadOptionalString(record, "spotId"));        // absent or null: none
//   const bool locked = TRY(ReadFlag(root, "autoSpotLocked", false));  // absent: the default
//
// Every refusal is an InvalidLegacy error whose label names the kind
// ("Nonnegative integer", "Required string", ...), never data from the file.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::LegacyValues {

using ImportError::ImportError;
template <class T>
using ImportExpected = Logic::Expected<T, ImportError>;

// The largest integer a legacy export could write exactly (2^53 - 1).
inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

// A JSON number written as a non-negative integer up to kMaxSafeInteger.
// Larger integers: "Unsafe legacy number; export exact value as a decimal
// string"; anything else (negative, fraction or exponent form, other kinds):
// "Nonnegative integer".
[[nodiscard]] ImportExpected<uint64_t> ReadSafeInteger(const Json::Value& value);

// The member `key` of `object` as a safe integer; absent or null: none.
[[nodiscard]] ImportExpected<std::optional<uint64_t>> ReadOptionalSafeInteger(
    const Json::Value& object, std::string_view key);

// As ReadOptionalSafeInteger, and a present value must be below `limit`, else
// `too_large`.
[[nodiscard]] ImportExpected<std::optional<uint64_t>> ReadOptionalBelow(const Json::Value& object,
                                                                        std::string_view key,
                                                                        uint64_t limit,
                                                                        ImportError too_large);

// A safe integer, or 1 to 20 ASCII digits (leading zeros allowed) within 64
// bits: "Quantity range" above it, "Decimal quantity" for any other string.
[[nodiscard]] ImportExpected<uint64_t> ReadQuantity(const Json::Value& value);

// A safe integer from 1 to 4,294,967,295, else "Item ID".
[[nodiscard]] ImportExpected<uint32_t> ReadItemId(const Json::Value& value);

// A string member; anything else, absence included: "Required string".
[[nodiscard]] ImportExpected<std::string> ReadRequiredString(const Json::Value& object,
                                                             std::string_view key);

// Absent or null: none; a string; anything else: "Optional string".
[[nodiscard]] ImportExpected<std::optional<std::string>> ReadOptionalString(
    const Json::Value& object, std::string_view key);

// Absent: `absent_value`; true or false; anything else, null too: "Boolean".
[[nodiscard]] ImportExpected<bool> ReadFlag(const Json::Value& object, std::string_view key,
                                            bool absent_value);

// "Expected object" unless the value is an object.
[[nodiscard]] ImportExpected<void> RequireObject(const Json::Value& value);

// A member present with a value other than null.
const Json::Value* FindPresent(const Json::Value& object, std::string_view key);

// An optional "+", then one or more ASCII digits (leading zeros allowed),
// within 64 bits; nothing otherwise.
std::optional<uint64_t> ParseLenientU64(std::string_view text);

// The legacy profile object: "name" (required string), "level" (optional
// safe integer below 65,536, else "Level range"), "className" (required
// string), "specialization" (optional string, the empty text when absent),
// read in that order.
[[nodiscard]] ImportExpected<PreferenceRecords::ProfileSnapshot> ReadLegacyProfile(
    const Json::Value& value);

}  // namespace Tracking::LegacyValues
