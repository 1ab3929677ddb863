// LegacyValues: strict readers of the legacy export's value kinds.

#include "Tracking/Source/Legacy/LegacyValues.hpp"

#include "Tracking/Source/Json/DecimalReading.hpp"

#include <limits>

namespace Tracking::LegacyValues {
namespace {

// The length of the largest 64-bit value, 18,446,744,073,709,551,615. Leading zeros count toward
// it.
constexpr size_t kMaxQuantityDigits = 20;

Logic::Unexpected<ImportError> Refuse(ImportError error) { return Logic::Unexpected(std::move(error)); }

}  // namespace

// Accepts 0 and the limit itself. A value that is not held as an unsigned number gets a different
// error from one that is too large.
ImportExpected<uint64_t> ReadSafeInteger(const Json::Value& value) {
  const uint64_t* number = value.AsUnsigned();
  if (number == nullptr) return Refuse(ImportError::InvalidLegacy("Nonnegative integer"));
  if (*number > kMaxSafeInteger) {
    return Refuse(ImportError::InvalidLegacy(
        "Unsafe legacy number; export exact value as a decimal string"));
  }
  return *number;
}

// Missing and null both give an empty result, but a value of the wrong kind is still an error and
// does not count as absent.
ImportExpected<std::optional<uint64_t>> ReadOptionalSafeInteger(const Json::Value& object,
                                                                std::string_view key) {
  const Json::Value* value = FindPresent(object, key);
  if (value == nullptr) return std::optional<uint64_t>();
  return std::optional<uint64_t>(TRY(ReadSafeInteger(*value)));
}

// The limit is exclusive, so callers pass 65,536 for a 16-bit field. `too_large` covers the range
// only; a wrong kind of value keeps the error of ReadSafeInteger.
ImportExpected<std::optional<uint64_t>> ReadOptionalBelow(const Json::Value& object,
                                                          std::string_view key, uint64_t limit,
                                                          ImportError too_large) {
  const std::optional<uint64_t> value = TRY(ReadOptionalSafeInteger(object, key));
  if (value && *value >= limit) return Refuse(std::move(too_large));
  return value;
}

// A JSON number is bound by kMaxSafeInteger, while a decimal string may use the full 64-bit range.
ImportExpected<uint64_t> ReadQuantity(const Json::Value& value) {
  const std::string* text = value.AsString();
  if (text == nullptr) return ReadSafeInteger(value);
  // Stricter than ParseLenientU64, which would take "+3". Leading zeros pass, so "003" reads as 3.
  const bool digits_only = !text->empty() && text->size() <= kMaxQuantityDigits &&
                           text->find_first_not_of("0123456789") == std::string::npos;
  if (!digits_only) return Refuse(ImportError::InvalidLegacy("Decimal quantity"));
  const std::optional<uint64_t> quantity = ParseLenientU64(*text);
  // Twenty digits can still be too many: "99999999999999999999" passes the digit check and is
  // refused here.
  if (!quantity) return Refuse(ImportError::InvalidLegacy("Quantity range"));
  return *quantity;
}

// The range is tested before the cast, which would turn 4,294,967,297 into item 1.
ImportExpected<uint32_t> ReadItemId(const Json::Value& value) {
  const uint64_t id = TRY(ReadSafeInteger(value));
  if (id == 0 || id > std::numeric_limits<uint32_t>::max()) {
    return Refuse(ImportError::InvalidLegacy("Item ID"));
  }
  return static_cast<uint32_t>(id);
}

// Missing, null and non-string values share one error. An empty string is accepted.
ImportExpected<std::string> ReadRequiredString(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  const std::string* text = value ? value->AsString() : nullptr;
  if (text == nullptr) return Refuse(ImportError::InvalidLegacy("Required string"));
  return *text;
}

ImportExpected<std::optional<std::string>> ReadOptionalString(const Json::Value& object,
                                                              std::string_view key) {
  const Json::Value* value = FindPresent(object, key);
  if (value == nullptr) return std::optional<std::string>();
  const std::string* text = value->AsString();
  if (text == nullptr) return Refuse(ImportError::InvalidLegacy("Optional string"));
  return std::optional<std::string>(*text);
}

// Uses Find rather than FindPresent, so `absent_value` applies only to a missing member; an
// explicit null is refused as not a Boolean.
ImportExpected<bool> ReadFlag(const Json::Value& object, std::string_view key, bool absent_value) {
  const Json::Value* value = object.Find(key);
  if (value == nullptr) return absent_value;
  const bool* flag = value->AsBool();
  if (flag == nullptr) return Refuse(ImportError::InvalidLegacy("Boolean"));
  return *flag;
}

// Callers run this first so that they can dereference AsObject() afterwards without a null test.
ImportExpected<void> RequireObject(const Json::Value& value) {
  if (value.AsObject() == nullptr) return Refuse(ImportError::InvalidLegacy("Expected object"));
  return {};
}

// Folds a null member into a missing one for the optional readers. The result points into `object`
// and must not outlive it.
const Json::Value* FindPresent(const Json::Value& object, std::string_view key) {
  const Json::Value* value = object.Find(key);
  return value == nullptr || value->IsNull() ? nullptr : value;
}

std::optional<uint64_t> ParseLenientU64(std::string_view text) {
  return DecimalReading::ReadUnsigned64WithPlus(text);
}

// The name and class name are required. Without a "level" the profile keeps its default, and a
// missing specialization is stored as an empty string, the same as an empty one.
ImportExpected<PreferenceRecords::ProfileSnapshot> ReadLegacyProfile(const Json::Value& value) {
  TRY_VOID(RequireObject(value));
  PreferenceRecords::ProfileSnapshot profile;
  profile.Name = TRY(ReadRequiredString(value, "name"));
  const std::optional<uint64_t> level =
      TRY(ReadOptionalBelow(value, "level", 65'536, ImportError::InvalidLegacy("Level range")));
  // The read above stops at 65,535, so the cast keeps the value.
  if (level) profile.Level = static_cast<uint16_t>(*level);
  profile.ClassName = TRY(ReadRequiredString(value, "className"));
  profile.Specialization = TRY(ReadOptionalString(value, "specialization")).value_or("");
  return profile;
}

}  // namespace Tracking::LegacyValues
