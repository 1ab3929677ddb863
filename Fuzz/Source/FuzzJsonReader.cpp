// FuzzJsonReader: the strict and lenient JSON readers, the writer and the
// record decoders on arbitrary bytes. Besides crashes and sanitizer reports
// it traps when a property breaks: what the strict reader accepts, the writer
// writes back in a form that reads to the same value and the same text; the
// lenient reader accepts all the strict one does, with the same value; a
// failed decode has a message and no position.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace Tracking;
using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

// The entry point gives the same bytes to both readers, sends a strictly accepted value through
// the writer and back, and runs the leniently read value through sample decoders for a record and
// a tagged union. The decoders pair a table of field names with a callback that gets the field's
// position in that table. A broken property ends in a trap, which the fuzzer reports as a crash
// with its input. Nothing is kept between inputs.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A nested record with every kind of field, and a tagged union around it.
struct Evidence {
  std::optional<std::string> Region;
  std::string RecordedAt;
};
struct Price {
  uint32_t ItemId = 0;
  std::optional<std::string> ItemPrice;
  uint16_t Fame = 0;
  int32_t X = 0;
  std::vector<std::string> Tags;
  // Position of the name in kActivities, so "Gathering" is stored as 1.
  size_t Activity = 0;
  Evidence Proof;
  std::optional<Json::Value> Extra;
};

constexpr Field kEvidenceFields[] = {{"Region", Presence::OptionalKey}, {"RecordedAt"}};
constexpr RecordShape kEvidence{"Evidence", kEvidenceFields};
// The order is tied to the case numbers in ReadPrice; moving an entry means renumbering the
// switch. Keys may differ from the members they fill: "ItemID" fills ItemId and "Evidence" fills
// Proof.
constexpr Field kPriceFields[] = {
    {"ItemID"},   {"ItemPrice", Presence::OptionalKey}, {"Fame", Presence::Defaulted},
    {"X"},        {"Tags", Presence::Defaulted},        {"Activity"},
    {"Evidence"}, {"Extra", Presence::OptionalKey},
};
constexpr RecordShape kPrice{"Price", kPriceFields};
// Same fields as kPrice, so ReadPrice serves both, but with the other settings for unknown keys
// and long arrays.
constexpr RecordShape kLoosePrice{"Price", kPriceFields, JsonRecords::UnknownKeys::Ignore,
                                  JsonRecords::LongArray::InSequence};
constexpr std::string_view kActivities[] = {"Grinding", "Gathering"};
// ReadRequest relies on "Price" being at position 1.
constexpr std::string_view kActions[] = {"Read", "Price", "Close"};
constexpr JsonRecords::TaggedShape kRequest{"Request", "Action", kActions};
constexpr Field kPriceRequestFields[] = {{"Price"}, {"Note", Presence::OptionalKey}};

Decoded<Evidence> ReadEvidence(const Json::Value& value) {
  Evidence evidence;
  // The callback names its return type because TRY may leave it early with an error, which
  // DecodeRecord's result then carries out.
  TRY_VOID(JsonRecords::DecodeRecord(value, kEvidence, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    if (field == 0) evidence.Region = TRY(JsonRecords::ReadOptional(item, JsonRecords::ReadString));
    if (field == 1) evidence.RecordedAt = TRY(JsonRecords::ReadString(item));
    return {};
  }));
  return evidence;
}

// The shape is a parameter so that one switch covers both the strict and the loose settings.
Decoded<Price> ReadPrice(const Json::Value& value, const RecordShape& shape) {
  Price price;
  TRY_VOID(JsonRecords::DecodeRecord(value, shape, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: price.ItemId = TRY(JsonRecords::ReadU32(item)); break;
      case 1: price.ItemPrice = TRY(JsonRecords::ReadOptional(item, JsonRecords::ReadString)); break;
      case 2: price.Fame = TRY(JsonRecords::ReadU16(item)); break;
      case 3: price.X = TRY(JsonRecords::ReadI32(item)); break;
      case 4: price.Tags = TRY(JsonRecords::ReadList(item, JsonRecords::ReadString)); break;
      case 5: price.Activity = TRY(JsonRecords::ReadUnitVariant(item, kActivities)); break;
      case 6: price.Proof = TRY(ReadEvidence(item)); break;
      // Extra takes a raw value, so null is filtered by hand to leave it unset.
      case 7: if (!item.IsNull()) price.Extra = item; break;
    }
    return {};
  }));
  return price;
}

// Decodes the payload only to exercise the readers; the values are dropped and just the position
// of the action is returned.
Decoded<size_t> ReadRequest(const Json::Value& value) {
  const JsonRecords::Tagged tagged = TRY(JsonRecords::SplitTagged(value, kRequest));
  // Only "Price", variant 1, has fields; "Read" and "Close" get an empty table. Both branches are
  // spelled as spans so that the conditional has one type.
  const RecordShape shape{"", tagged.Variant == 1 ? std::span<const Field>(kPriceRequestFields)
                                                 : std::span<const Field>()};
  TRY_VOID(JsonRecords::DecodeVariant(tagged, shape, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    if (field == 0) TRY(ReadPrice(item, kPrice));
    if (field == 1) TRY(JsonRecords::ReadOptional(item, JsonRecords::ReadString));
    return {};
  }));
  return tagged.Variant;
}

template <class T>
void CheckDecodeError(const Decoded<T>& decoded) {
  if (decoded) return;
  Check(!decoded.error().Message.empty());
  // Decoders work on a parsed value, not on text, so 0 stands for no position.
  Check(decoded.error().Line == 0 && decoded.error().Column == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto strict = Json::ParseStrictJson(bytes);
  const auto lenient = Json::ParseLenientJson(bytes);
  if (!strict) {
    // Lines and columns count from 1, even for empty input.
    Check(strict.error().Line >= 1 && strict.error().Column >= 1);
    Check(!strict.error().Message.empty());
    // With the limit set to the input's own size, length cannot be the reason for the refusal, so
    // the error must be the parser's.
    const auto bytes_error = Json::ParseJsonBytes(bytes, size);
    Check(!bytes_error.has_value() && std::holds_alternative<Json::Error>(bytes_error.error()));
  } else {
    Check(lenient && *lenient == *strict);
    const std::string text = Json::WriteText(*strict);
    const auto again = Json::ParseStrictJson(text);
    Check(again && *again == *strict && Json::WriteText(*again) == text);
    Check(Json::ParseJsonBytes(bytes, size).has_value());
    // The limit is exact: `{}` passes with a limit of 2 and is refused with 1. The size test keeps
    // 0 - 1 from wrapping to a huge limit.
    Check(!Json::ParseJsonBytes(bytes, size == 0 ? 0 : size - 1).has_value() || size == 0);
  }
  // The lenient value is used because it exists for every input the strict reader takes, and
  // possibly for more.
  if (lenient) {
    CheckDecodeError(ReadPrice(*lenient, kPrice));
    CheckDecodeError(ReadPrice(*lenient, kLoosePrice));
    CheckDecodeError(ReadRequest(*lenient));
    (void)JsonRecords::DescribeFound(*lenient);
  }
  return 0;
}
