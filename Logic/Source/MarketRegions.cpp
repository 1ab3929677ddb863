// MarketRegions: region codes and price-service addresses.

#include "Logic/Source/MarketRegions.hpp"

#include "Logic/Source/AsciiText.hpp"
#include "Logic/Source/ErrorCodes.hpp"

#include <algorithm>

namespace Logic::MarketRegions {
namespace {

// The consumable services spell the ASIA region "sea".
std::string ConsumableRegionText(std::string_view region) {
  // Only the exact text "ASIA" is respelled; "NA" becomes "na". The callers validate the region
  // first.
  return region == "ASIA" ? std::string("sea") : Logic::AsciiText::AsciiLowerCase(region);
}

}  // namespace

bool IsMarketRegion(std::string_view region) {
  // The comparison is case-sensitive, so "na" and an empty text are not regions.
  return std::find(kMarketRegions.begin(), kMarketRegions.end(), region) != kMarketRegions.end();
}

Expected<void> ValidateMarketRegion(std::string_view region) {
  if (!IsMarketRegion(region)) return Fail(ErrorCodes::kMarketData, "Invalid market region.");
  return {};
}

Expected<std::string> GrindTrackerUrlFrom(std::string_view base, std::string_view region) {
  // An unknown region returns its error here, so only the nine plain-letter codes reach the
  // address and need no escaping.
  TRY_VOID(ValidateMarketRegion(region));
  // Lower-cases directly, so ASIA stays "asia" here, unlike in the two functions below.
  return std::string(base) + "/api/external/grind-tracker?region=" + Logic::AsciiText::AsciiLowerCase(region) + "&lang=us";
}

Expected<std::string> ConsumablesUrlFrom(std::string_view base, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  return std::string(base) + "/api/consumables?region=" + ConsumableRegionText(region) + "&lang=us";
}

Expected<std::string> MarketItemUrlFrom(std::string_view base, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  // The region is a path segment here, not a query parameter: ASIA gives "/v2/sea/item?lang=en".
  // The language is "en", where the other two addresses use "us".
  return std::string(base) + "/v2/" + ConsumableRegionText(region) + "/item?lang=en";
}

}  // namespace Logic::MarketRegions
