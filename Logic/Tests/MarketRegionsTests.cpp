// MarketRegionsTests: region codes and service addresses.

#include "Logic/Source/MarketRegions.hpp"

#include <gtest/gtest.h>

namespace Logic::MarketRegions {
namespace {

// Checks that region codes are matched exactly, including case and spaces, and that they are
// turned into the region names used in service addresses.
TEST(MarketRegionsTest, AcceptsExactlyTheNineCodes) {
  for (const std::string_view region : kMarketRegions) EXPECT_TRUE(ValidateMarketRegion(region)) << region;
  for (const std::string_view text : {"na", "NA ", "", "EUW", "Asia"}) {
    const auto result = ValidateMarketRegion(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), NewCommandError("MarketData", "Invalid market region."));
  }
}

TEST(MarketRegionsTest, BuildsServiceAddresses) {
  EXPECT_EQ(*GrindTrackerUrlFrom("https://g.invalid", "ASIA"), "https://g.invalid/api/external/grind-tracker?region=asia&lang=us");
  EXPECT_EQ(*GrindTrackerUrlFrom("https://g.invalid", "MENA"), "https://g.invalid/api/external/grind-tracker?region=mena&lang=us");
  // ASIA becomes "sea" for consumables and market items but "asia" for the grind tracker, so one
  // shared lower-casing rule would not do.
  EXPECT_EQ(*ConsumablesUrlFrom("https://g.invalid", "ASIA"), "https://g.invalid/api/consumables?region=sea&lang=us");
  EXPECT_EQ(*MarketItemUrlFrom("https://m.invalid", "ASIA"), "https://m.invalid/v2/sea/item?lang=en");
  EXPECT_EQ(*MarketItemUrlFrom("https://m.invalid", "EU"), "https://m.invalid/v2/eu/item?lang=en");
  // "sea" is a name used in addresses, not a region code, so it is refused as input.
  EXPECT_FALSE(ConsumablesUrlFrom("https://g.invalid", "sea"));
}

}  // namespace
}  // namespace Logic::MarketRegions
