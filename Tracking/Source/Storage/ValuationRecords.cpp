// ValuationRecords: key tables, writers and readers of the stored valuation records.

#include "Tracking/Source/Storage/ValuationRecords.hpp"

#include "Tracking/Source/Json/RecordFields.hpp"

namespace Tracking::ValuationRecords {
namespace {

namespace W = RecordFields;
using RecordFields::ReadOptionalText;
using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

// Turns the stored valuation and buff records into JSON and back. Each field table fixes the order
// of one record: the writers emit the keys in that order by hand, while the readers pass the table
// to the decoder and act on the field number it reports. Nested records go through their own
// helpers, so prices and buffs share one form of evidence. A failed field leaves through TRY, so a
// caller gets either a filled record or the error. The functions share nothing but the constant
// tables.
constexpr Presence kOptional = Presence::OptionalKey;

// A row's position is the field number that ReadEvidence switches on and also its slot in the
// array form. Moving or inserting a row therefore means renumbering the cases there, reordering
// WriteEvidence and changing how arrays already stored are understood. The rows marked kOptional
// are those whose members are std::optional.
constexpr Field kEvidenceFields[] = {{"Region", kOptional},
                                     {"SourceId", kOptional},
                                     {"SourceTimestampUnixMilliseconds", kOptional},
                                     {"RecordedAtUnixMilliseconds"}};
constexpr RecordShape kEvidence{"WireEvidence", kEvidenceFields};

// No key is optional here: settings that are present must be complete. Missing settings are
// expressed one level up, by the optional TaxSettings key of kValuationFields.
constexpr Field kTaxFields[] = {{"FamilyFame"}, {"ValuePack"}, {"MerchantRing"}};
constexpr RecordShape kTax{"WireTax", kTaxFields};

// Numbers run from 0 for ItemID to 7 for Evidence, and ReadWirePrice relies on them. For example
// MarketUnitPrice is the fifth row and so case 4.
constexpr Field kPriceFields[] = {{"ItemID"},          {"ItemPrice", kOptional},
                                  {"ItemPriceSource"}, {"ItemTaxTreatment"},
                                  {"MarketUnitPrice", kOptional}, {"VendorUnitPrice", kOptional},
                                  {"ReferenceUnitPrice", kOptional}, {"Evidence"}};
constexpr RecordShape kPrice{"WirePrice", kPriceFields};

// The key is spelled ItemId here but ItemID in kPriceFields. Both spellings belong to the stored
// form and must agree with their writers, so they cannot be unified without changing the stored
// keys.
constexpr Field kOverrideFields[] = {{"ItemId"}, {"UnitPrice"}};
constexpr RecordShape kOverride{"WireOverride", kOverrideFields};

// Both lists are required even when they hold nothing: WriteWireValuation writes an empty vector
// as an empty array, not as null.
constexpr Field kValuationFields[] = {{"TaxSettings", kOptional}, {"ItemBaselines"}, {"PriceOverrides"}};
constexpr RecordShape kValuation{"WireValuation", kValuationFields};

constexpr Field kBuffFields[] = {{"BuffId"},
                                 {"CostPerUse", kOptional},
                                 {"DurationMilliseconds", kOptional},
                                 {"ChargeDenominator"},
                                 {"Evidence"}};
constexpr RecordShape kBuff{"WireBuff", kBuffFields};

// Writes only the value. The caller must have written the key just before, as WritePrice and
// WriteWireBuff do.
void WriteEvidence(Json::Writer& writer, const WireEvidence& evidence) {
  writer.StartObject();
  W::OptionalText(writer, "Region", evidence.Region);
  W::OptionalText(writer, "SourceId", evidence.SourceId);
  W::OptionalText(writer, "SourceTimestampUnixMilliseconds", evidence.SourceTimestampUnixMilliseconds);
  W::Text(writer, "RecordedAtUnixMilliseconds", evidence.RecordedAtUnixMilliseconds);
  writer.EndObject();
}

void WritePrice(Json::Writer& writer, const WirePrice& price) {
  writer.StartObject();
  W::Unsigned(writer, "ItemID", price.ItemID);
  W::OptionalText(writer, "ItemPrice", price.ItemPrice);
  W::Text(writer, "ItemPriceSource", price.ItemPriceSource);
  W::Text(writer, "ItemTaxTreatment", price.ItemTaxTreatment);
  W::OptionalText(writer, "MarketUnitPrice", price.MarketUnitPrice);
  W::OptionalText(writer, "VendorUnitPrice", price.VendorUnitPrice);
  W::OptionalText(writer, "ReferenceUnitPrice", price.ReferenceUnitPrice);
  writer.Key("Evidence");
  WriteEvidence(writer, price.Evidence);
  writer.EndObject();
}

Decoded<WireEvidence> ReadEvidence(const Json::Value& value) {
  WireEvidence evidence;
  // The callback returns its own Decoded, so a TRY inside it leaves only the callback. The outer
  // TRY_VOID then carries that failure out of the reader; without it the error would be lost and a
  // partly filled record returned.
  TRY_VOID(JsonRecords::DecodeRecord(value, kEvidence, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: evidence.Region = TRY(ReadOptionalText(item)); break;
      case 1: evidence.SourceId = TRY(ReadOptionalText(item)); break;
      case 2: evidence.SourceTimestampUnixMilliseconds = TRY(ReadOptionalText(item)); break;
      // The default label stands for the last row, number 3. A row added to the table without its
      // own case would also land here and overwrite this member, so give new fields a case first.
      // The other readers use the same pattern.
      default: evidence.RecordedAtUnixMilliseconds = TRY(JsonRecords::ReadString(item)); break;
    }
    return {};
  }));
  return evidence;
}

Decoded<WireTax> ReadTax(const Json::Value& value) {
  WireTax tax;
  TRY_VOID(JsonRecords::DecodeRecord(value, kTax, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: tax.FamilyFame = TRY(JsonRecords::ReadU16(item)); break;
      case 1: tax.ValuePack = TRY(JsonRecords::ReadBool(item)); break;
      default: tax.MerchantRing = TRY(JsonRecords::ReadBool(item)); break;
    }
    return {};
  }));
  return tax;
}

}  // namespace

void WriteWireValuation(Json::Writer& writer, const WireValuation& valuation) {
  writer.StartObject();
  writer.Key("TaxSettings");
  // The key is already out at this point, so a value has to follow in either branch. Null keeps
  // absent settings distinct from settings that are all zero and false.
  if (valuation.TaxSettings) {
    writer.StartObject();
    W::Unsigned(writer, "FamilyFame", valuation.TaxSettings->FamilyFame);
    W::Bool(writer, "ValuePack", valuation.TaxSettings->ValuePack);
    W::Bool(writer, "MerchantRing", valuation.TaxSettings->MerchantRing);
    writer.EndObject();
  } else {
    writer.Null();
  }
  writer.Key("ItemBaselines");
  writer.StartArray();
  // Entries go out in vector order with no sorting or merging, so two prices for the same item are
  // both written.
  for (const WirePrice& price : valuation.ItemBaselines) WritePrice(writer, price);
  writer.EndArray();
  writer.Key("PriceOverrides");
  writer.StartArray();
  // The object is written inline, so its two keys must be kept in step with kOverrideFields by
  // hand.
  for (const WireOverride& entry : valuation.PriceOverrides) {
    writer.StartObject();
    W::Unsigned(writer, "ItemId", entry.ItemId);
    W::Text(writer, "UnitPrice", entry.UnitPrice);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
}

void WriteWireBuff(Json::Writer& writer, const WireBuff& buff) {
  writer.StartObject();
  W::Text(writer, "BuffId", buff.BuffId);
  W::OptionalText(writer, "CostPerUse", buff.CostPerUse);
  W::OptionalText(writer, "DurationMilliseconds", buff.DurationMilliseconds);
  W::Unsigned(writer, "ChargeDenominator", buff.ChargeDenominator);
  writer.Key("Evidence");
  WriteEvidence(writer, buff.Evidence);
  writer.EndObject();
}

Decoded<WirePrice> ReadWirePrice(const Json::Value& value) {
  WirePrice price;
  TRY_VOID(JsonRecords::DecodeRecord(value, kPrice, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: price.ItemID = TRY(JsonRecords::ReadU32(item)); break;
      case 1: price.ItemPrice = TRY(ReadOptionalText(item)); break;
      case 2: price.ItemPriceSource = TRY(JsonRecords::ReadString(item)); break;
      case 3: price.ItemTaxTreatment = TRY(JsonRecords::ReadString(item)); break;
      case 4: price.MarketUnitPrice = TRY(ReadOptionalText(item)); break;
      case 5: price.VendorUnitPrice = TRY(ReadOptionalText(item)); break;
      case 6: price.ReferenceUnitPrice = TRY(ReadOptionalText(item)); break;
      // The nested record is decoded against its own table, so field numbers start again at 0
      // inside ReadEvidence.
      default: price.Evidence = TRY(ReadEvidence(item)); break;
    }
    return {};
  }));
  return price;
}

Decoded<WireOverride> ReadWireOverride(const Json::Value& value) {
  WireOverride entry;
  // With two fields no switch is needed: the first table row goes to ItemId through ReadU32 and
  // the second to UnitPrice through ReadString. The argument pairs must therefore follow the order
  // of kOverrideFields.
  TRY_VOID(RecordFields::ReadPair(value, kOverride, entry.ItemId, JsonRecords::ReadU32, entry.UnitPrice,
                                  JsonRecords::ReadString));
  return entry;
}

Decoded<WireValuation> ReadWireValuation(const Json::Value& value) {
  WireValuation valuation;
  TRY_VOID(JsonRecords::DecodeRecord(value, kValuation, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      // ReadOptional wraps ReadTax so that the null written for absent settings comes back as an
      // empty optional.
      case 0: valuation.TaxSettings = TRY(JsonRecords::ReadOptional(item, ReadTax)); break;
      case 1: valuation.ItemBaselines = TRY(JsonRecords::ReadList(item, ReadWirePrice)); break;
      default: valuation.PriceOverrides = TRY(JsonRecords::ReadList(item, ReadWireOverride)); break;
    }
    return {};
  }));
  return valuation;
}

Decoded<WireBuff> ReadWireBuff(const Json::Value& value) {
  WireBuff buff;
  TRY_VOID(JsonRecords::DecodeRecord(value, kBuff, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: buff.BuffId = TRY(JsonRecords::ReadString(item)); break;
      case 1: buff.CostPerUse = TRY(ReadOptionalText(item)); break;
      case 2: buff.DurationMilliseconds = TRY(ReadOptionalText(item)); break;
      case 3: buff.ChargeDenominator = TRY(JsonRecords::ReadU32(item)); break;
      default: buff.Evidence = TRY(ReadEvidence(item)); break;
    }
    return {};
  }));
  return buff;
}

}  // namespace Tracking::ValuationRecords
