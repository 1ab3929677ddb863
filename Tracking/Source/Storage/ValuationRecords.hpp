#pragma once
// ValuationRecords: the stored form of a session's valuation state (tax
// settings, frozen price entries, overrides) and of its selected consumables,
// with their writers and readers. These records only fix the JSON shape and
// the typing: money, durations and time stamps stay decimal texts and the
// price words stay texts; SessionArchive converts and checks them. Pure
// functions; any thread.
//
// Written as objects, every key in table order, absent values as null:
//   {"ItemID":7,"ItemPrice":"1500","ItemPriceSource":"Market",...,
//    "Evidence":{"Region":"EU","SourceId":null,...}}
// Read from an object (any key order, unknown keys refused) or an array of
// every field in order.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::ValuationRecords {

struct WireEvidence {
  std::optional<std::string> Region;
  std::optional<std::string> SourceId;
  std::optional<std::string> SourceTimestampUnixMilliseconds;
  std::string RecordedAtUnixMilliseconds;

  friend bool operator==(const WireEvidence&, const WireEvidence&) = default;
};

struct WireTax {
  uint16_t FamilyFame = 0;
  bool ValuePack = false;
  bool MerchantRing = false;

  friend bool operator==(const WireTax&, const WireTax&) = default;
};

struct WirePrice {
  uint32_t ItemID = 0;
  std::optional<std::string> ItemPrice;
  std::string ItemPriceSource;   // One of the ItemPriceSource names, checked later.
  std::string ItemTaxTreatment;  // One of the ItemTaxTreatment names, checked later.
  std::optional<std::string> MarketUnitPrice;
  std::optional<std::string> VendorUnitPrice;
  std::optional<std::string> ReferenceUnitPrice;
  WireEvidence Evidence;

  friend bool operator==(const WirePrice&, const WirePrice&) = default;
};

struct WireOverride {
  uint32_t ItemId = 0;
  std::string UnitPrice;

  friend bool operator==(const WireOverride&, const WireOverride&) = default;
};

struct WireValuation {
  std::optional<WireTax> TaxSettings;
  std::vector<WirePrice> ItemBaselines;
  std::vector<WireOverride> PriceOverrides;

  friend bool operator==(const WireValuation&, const WireValuation&) = default;
};

struct WireBuff {
  std::string BuffId;
  std::optional<std::string> CostPerUse;
  std::optional<std::string> DurationMilliseconds;
  uint32_t ChargeDenominator = 0;
  WireEvidence Evidence;

  friend bool operator==(const WireBuff&, const WireBuff&) = default;
};

void WriteWireValuation(Json::Writer& writer, const WireValuation& valuation);
void WriteWireBuff(Json::Writer& writer, const WireBuff& buff);

[[nodiscard]] JsonRecords::Decoded<WireValuation> ReadWireValuation(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<WireBuff> ReadWireBuff(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<WirePrice> ReadWirePrice(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<WireOverride> ReadWireOverride(const Json::Value& value);

}  // namespace Tracking::ValuationRecords
