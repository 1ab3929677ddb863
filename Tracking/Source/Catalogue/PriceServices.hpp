#pragma once
// The request addresses of the public price services, with the build's hosts.
// Each address is also the `source` text that snapshots and quotes of that
// region must carry. Pure functions; any thread.

#include "Logic/Source/Expected.hpp"

#include <string>
#include <string_view>

namespace Tracking::PriceServices {

// Grind-tracker regional prices: ".../api/external/grind-tracker?region=na&lang=us".
// "MarketData" / "Invalid market region." for any other text than the nine codes.
Logic::Expected<std::string> BuildGrindTrackerUrl(std::string_view region);

// Grind-tracker consumables: ".../api/consumables?region=sea&lang=us" for ASIA.
Logic::Expected<std::string> BuildConsumablesUrl(std::string_view region);

// Market-data item prices: ".../v2/eu/item?lang=en"; the refresh adds the ids.
Logic::Expected<std::string> BuildMarketItemUrl(std::string_view region);

}  // namespace Tracking::PriceServices
