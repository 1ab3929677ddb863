// MarketRegions: region codes and price-service addresses.

#include "Logic/Source/MarketRegions.hpp"

#include <algorithm>

namespace Logic::MarketRegions {
namespace {

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The consumable services spell the ASIA region "sea".
std::string ConsumableRegionText(std::string_view region) {
  return region == "ASIA" ? std::string("sea") : LowerCase(region);
}

}  // namespace

bool IsMarketRegion(std::string_view region) {
  return std::find(kMarketRegions.begin(), kMarketRegions.end(), region) != kMarketRegions.end();
}

Expected<void> ValidateMarketRegion(std::string_view region) {
  if (!IsMarketRegion(region)) return Fail("MarketData", "Invalid market region.");
  return {};
}

Expected<std::string> GrindTrackerUrlFrom(std::string_view base, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  return std::string(base) + "/api/external/grind-tracker?region=" + LowerCase(region) + "&lang=us";
}

Expected<std::string> ConsumablesUrlFrom(std::string_view base, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  return std::string(base) + "/api/consumables?region=" + ConsumableRegionText(region) + "&lang=us";
}

Expected<std::string> MarketItemUrlFrom(std::string_view base, std::string_view region) {
  TRY_VOID(ValidateMarketRegion(region));
  return std::string(base) + "/v2/" + ConsumableRegionText(region) + "/item?lang=en";
}

}  // namespace Logic::MarketRegions
