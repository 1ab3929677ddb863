#pragma once
// The nine market regions and the addresses of the public price services,
// built from a service base address. Pure functions; any thread. The
// tracking library supplies the configured hosts; the build's data
// generator supplies the same values, so both write identical `source` texts.

#include "Logic/Source/Expected.hpp"

#include <array>
#include <string>
#include <string_view>

namespace Logic::MarketRegions {

// In the order every walk over all regions uses.
inline constexpr std::array<std::string_view, 9> kMarketRegions = {"NA", "EU", "KR", "JP", "TW",
                                                                    "ASIA", "SA", "MENA", "RU"};

// True for exactly one of the nine codes, byte for byte.
bool IsMarketRegion(std::string_view region);

// Nothing, or "MarketData" / "Invalid market region.".
Expected<void> ValidateMarketRegion(std::string_view region);

// base + "/api/external/grind-tracker?region=" + lower-case region + "&lang=us".
Expected<std::string> GrindTrackerUrlFrom(std::string_view base, std::string_view region);

// base + "/api/consumables?region=" + lower-case region (ASIA as "sea") + "&lang=us".
Expected<std::string> ConsumablesUrlFrom(std::string_view base, std::string_view region);

// base + "/v2/" + lower-case region (ASIA as "sea") + "/item?lang=en".
Expected<std::string> MarketItemUrlFrom(std::string_view base, std::string_view region);

}  // namespace Logic::MarketRegions
