// ValuationRecords: what the stored valuation readers accept and refuse, and
// the forms their writers produce.

#include "Tracking/Source/Storage/ValuationRecords.hpp"

#include "Tracking/Tests/Json/RecordTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Tracking::ValuationRecords;
using Tracking::RecordTestSupport::Parse;
namespace Json = Tracking::Json;

// Feeds small JSON texts to the stored valuation readers and compares the resulting records, the
// rewritten text or the refusal message. Records read successfully go back through a Writer in two
// tests, which shows that absent optional values come out as explicit nulls. The refusal table
// runs its inputs through a helper that reduces a result to one string, so exact messages can be
// compared row by row. The evidence text below carries just a record time and is reused wherever a
// valid Evidence is needed.
constexpr const char* kEvidence = R"({"RecordedAtUnixMilliseconds":"1"})";

// Supplies the source, tax treatment and evidence, and appends `members` after them, with a comma
// only when there are some. The item ID is left out, so a caller has to pass it for a valid price.
std::string PriceWith(std::string_view members) {
  return std::string(R"({"ItemPriceSource":"Market","ItemTaxTreatment":"Untaxed","Evidence":)") + kEvidence +
         (members.empty() ? "" : ",") + std::string(members) + "}";
}

// Works with each reader whose result has an error with a Message. Success becomes the word
// "accepted", so a reader that wrongly accepts a text shows up as a plain string mismatch.
template <class Read>
std::string Refusal(Read read, std::string_view text) {
  const auto result = read(Parse(text));
  return result ? "accepted" : result.error().Message;
}

TEST(ValuationRecords, TaxSettingsNullOrMissingAreAbsentAndWrittenAsNull) {
  for (const char* text : {R"({"TaxSettings":null,"ItemBaselines":[],"PriceOverrides":[]})",
                           R"({"ItemBaselines":[],"PriceOverrides":[]})"}) {
    const auto valuation = ReadWireValuation(Parse(text));
    ASSERT_TRUE(valuation) << text;
    EXPECT_FALSE(valuation->TaxSettings);
    std::string out;
    Json::Writer writer(out);
    WriteWireValuation(writer, *valuation);
    // Both inputs give the same text: the writer emits the null even when the member was missing,
    // so reading and writing again doesn't preserve that difference.
    EXPECT_EQ(out, R"({"TaxSettings":null,"ItemBaselines":[],"PriceOverrides":[]})");
  }
}

TEST(ValuationRecords, EvidenceWithOnlyRecordTimeIsWrittenWithNulls) {
  const auto buff = ReadWireBuff(Parse(std::string(R"({"BuffId":"b","ChargeDenominator":2,"Evidence":)") +
                                       kEvidence + "}"));
  ASSERT_TRUE(buff);
  // CostPerUse was never in the input; the reader leaves it empty instead of using 0, and the text
  // below writes it as null.
  EXPECT_FALSE(buff->CostPerUse);
  std::string out;
  Json::Writer writer(out);
  WriteWireBuff(writer, *buff);
  EXPECT_EQ(out, R"({"BuffId":"b","CostPerUse":null,"DurationMilliseconds":null,"ChargeDenominator":2,)"
                 R"("Evidence":{"Region":null,"SourceId":null,"SourceTimestampUnixMilliseconds":null,)"
                 R"("RecordedAtUnixMilliseconds":"1"}})");
}

TEST(ValuationRecords, PricesWithoutOptionalValuesAndArrayFormsRead) {
  // 4294967295 is the largest u32, so the widest item ID must still be read; the refusal table
  // holds the next number, 4294967296.
  const auto bare = ReadWirePrice(Parse(PriceWith(R"("ItemID":4294967295)")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->ItemID, 4294967295u);
  EXPECT_FALSE(bare->ItemPrice || bare->MarketUnitPrice || bare->VendorUnitPrice || bare->ReferenceUnitPrice);
  // In the array form position replaces the names, so all eight places must be filled, with null
  // for an absent price. Reordering the fields would change what such stored arrays mean.
  const auto array = ReadWirePrice(Parse(std::string(R"([7,null,"Unknown","Unknown",null,null,null,)") + kEvidence + "]"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->ItemPriceSource, "Unknown");
  const auto override_entry = ReadWireOverride(Parse(R"([7,"1500"])"));
  ASSERT_TRUE(override_entry);
  EXPECT_EQ(*override_entry, (WireOverride{7, "1500"}));
  // Unknown words are this reader's business only as text.
  const auto word = ReadWirePrice(Parse(std::string(R"({"ItemID":1,"ItemPriceSource":"market",)") +
                                        R"("ItemTaxTreatment":"any","Evidence":)" + kEvidence + "}"));
  ASSERT_TRUE(word);
  // The lower-case spelling is kept as it came, so checking the word is left to whoever uses the
  // record.
  EXPECT_EQ(word->ItemPriceSource, "market");
}

TEST(ValuationRecords, ReadersRefuseWithTheirMessages) {
  // Got is filled while the table is built, so every reader has already run before the loop
  // starts. Prices spell their key ItemID and overrides ItemId, and each refuses the other's
  // spelling. In "extra first" the unknown field is reported although UnitPrice also has the wrong
  // type; without the extra field the type error appears, ahead of the missing ItemId. Keep that
  // precedence when changing a reader.
  const struct {
    const char* Name;
    std::string Message;
    std::string Got;
  } rows[] = {
      {"no baselines", "missing field `ItemBaselines`", Refusal(ReadWireValuation, R"({"PriceOverrides":[]})")},
      {"no overrides", "missing field `PriceOverrides`", Refusal(ReadWireValuation, R"({"ItemBaselines":[]})")},
      {"price ItemId",
       "unknown field `ItemId`, expected one of `ItemID`, `ItemPrice`, `ItemPriceSource`, `ItemTaxTreatment`, "
       "`MarketUnitPrice`, `VendorUnitPrice`, `ReferenceUnitPrice`, `Evidence`",
       Refusal(ReadWirePrice, PriceWith(R"("ItemId":7)"))},
      {"override ItemID", "unknown field `ItemID`, expected `ItemId` or `UnitPrice`",
       Refusal(ReadWireOverride, R"({"ItemID":7,"UnitPrice":"1"})")},
      {"no evidence", "missing field `Evidence`",
       Refusal(ReadWirePrice, R"({"ItemID":7,"ItemPriceSource":"Market","ItemTaxTreatment":"Untaxed"})")},
      {"item too large", "invalid value: integer `4294967296`, expected u32",
       Refusal(ReadWirePrice, PriceWith(R"("ItemID":4294967296)"))},
      {"item negative", "invalid value: integer `-1`, expected u32", Refusal(ReadWirePrice, PriceWith(R"("ItemID":-1)"))},
      {"item fraction", "invalid type: floating point `1.0`, expected u32",
       Refusal(ReadWirePrice, PriceWith(R"("ItemID":1.0)"))},
      {"price number", "invalid type: integer `1500`, expected a string",
       Refusal(ReadWirePrice, PriceWith(R"("ItemID":7,"ItemPrice":1500)"))},
      {"override short", "invalid length 1, expected struct WireOverride with 2 elements",
       Refusal(ReadWireOverride, "[7]")},
      {"override long", "invalid length 3, expected fewer elements in array",
       Refusal(ReadWireOverride, R"([7,"1500",null])")},
      {"price of 7", "invalid length 7, expected struct WirePrice with 8 elements",
       Refusal(ReadWirePrice, R"([7,null,"Unknown","Unknown",null,null,null])")},
      {"extra first", "unknown field `Extra`, expected `ItemId` or `UnitPrice`",
       Refusal(ReadWireOverride, R"({"UnitPrice":5,"Extra":1})")},
      {"unit price number", "invalid type: integer `5`, expected a string",
       Refusal(ReadWireOverride, R"({"UnitPrice":5})")},
      {"fame too large", "invalid value: integer `65536`, expected u16",
       Refusal(ReadWireValuation,
               R"({"TaxSettings":{"FamilyFame":65536,"ValuePack":true,"MerchantRing":true},"ItemBaselines":[],"PriceOverrides":[]})")},
      {"tax a string", "invalid type: string \"x\", expected struct WireTax",
       Refusal(ReadWireValuation, R"({"TaxSettings":"x","ItemBaselines":[],"PriceOverrides":[]})")},
      {"baselines a map", "invalid type: map, expected a sequence",
       Refusal(ReadWireValuation, R"({"ItemBaselines":{},"PriceOverrides":[]})")},
  };
  // EXPECT lets the remaining rows be compared after a mismatch, and the row's name tells which
  // input it was.
  for (const auto& row : rows) EXPECT_EQ(row.Got, row.Message) << row.Name;
}

}  // namespace
