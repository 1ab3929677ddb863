// PriceServices: price-service addresses with the configured hosts.

#include "Tracking/Source/Catalogue/PriceServices.hpp"

#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace Tracking::PriceServices {

// The region goes on unchecked; the shared builder refuses an unknown one, and its error is
// returned as it is.
Logic::Expected<std::string> BuildGrindTrackerUrl(std::string_view region) {
  return Logic::MarketRegions::GrindTrackerUrlFrom(HostSettings::GrindTrackerBase(), region);
}

Logic::Expected<std::string> BuildConsumablesUrl(std::string_view region) {
  return Logic::MarketRegions::ConsumablesUrlFrom(HostSettings::GrindTrackerBase(), region);
}

// Built on the market-data base, whereas the two addresses above share the grind-tracker base.
Logic::Expected<std::string> BuildMarketItemUrl(std::string_view region) {
  return Logic::MarketRegions::MarketItemUrlFrom(HostSettings::MarketDataBase(), region);
}

}  // namespace Tracking::PriceServices
